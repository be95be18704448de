// Standard output as a buffered stream of code page 437 text, written in one
// of two forms chosen when it is made: DOS bytes (the bytes as they are) or
// host text (UTF-8, each CR LF as LF). A stream that takes text rather than
// bytes (a Windows console) gets the text whatever the form. A failed write
// is a run-time stop with the host's error number as exit status; a pipe
// closed by its reader ends the run quietly.
//
// Reports on standard error go through it too: when both streams are one
// file, pipe, terminal or console (2>&1), a report never lands inside a line
// of the listing, whose bytes stay as they are.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/host_stream.h"

namespace paksniff {

// What each host gives the writer (its folder's host_stdout.cc).
namespace host_streams {

// A terminal or a console.
bool isDevice(HostStream stream);
// A stream that takes text, not bytes (a Windows console).
bool takesText(HostStream stream);
// Whether two streams lead to one file, pipe, terminal or console.
bool sameStream(HostStream a, HostStream b);
// How bytes are given to a stream: as they are, or, to a stream that takes
// text, as code page 437 text or as UTF-8.
enum class Given { bytes, cp437Text, utf8Text };
// Writes all of `bytes`; the host's error number, 0 when all went.
int writeAll(HostStream stream, std::string_view bytes, Given given);
// Stops the run after a failed write of standard output.
[[noreturn]] void stopAfterFailedWrite(int error);

}  // namespace host_streams

class HostStdout {
 public:
  // `err` is standard error, kNoHostStream for none: where the reports go.
  HostStdout(HostStream out, bool hostText, HostStream err = kNoHostStream);
  // Passes on what is still buffered, quietly, and then any report still
  // held: a failure here has no one left to report to.
  ~HostStdout();
  HostStdout(const HostStdout&) = delete;
  HostStdout& operator=(const HostStdout&) = delete;

  void write(std::string_view cp437);
  void flush();
  // A terminal or a console, which is given each line as it is completed.
  bool isDevice() const { return device_; }
  // Bytes that pass in either form exactly as given (JSON Lines, which are
  // UTF-8 with LF line ends already); a stream that takes text gets their
  // text.
  void writeRaw(std::string_view utf8);

  // One line on standard error (as writeErrorLine writes it). When it is
  // the same file, pipe, terminal or console as standard output, the
  // listing's buffered lines go first, up to its last line end; if a line
  // of the listing then stands half-written on the stream, the report waits
  // and follows the next line end that reaches it (or, at the latest, the
  // end of the run). Never a stop: a failed write of the listing here is
  // met again, and stops the run, at its next flush.
  // `hostText`: the line is UTF-8 already, not code page 437.
  void report(std::string_view line, bool hostText = false);
  bool sharesStreamWithErrors() const { return shared_; }

 private:
  // Writes what the buffer holds (a character its end cuts waits); the
  // host's error number, 0 when it all went.
  int drain();
  // Writes `bytes` to the stream, and the held reports right after the
  // first line end among them.
  int emit(std::string_view bytes);
  // How the buffer and the reports are given to their streams.
  host_streams::Given outGiven() const;
  host_streams::Given errGiven() const;

  HostStream out_;
  HostStream err_;
  bool device_;
  bool takesText_;
  bool hostText_;
  bool errDevice_;
  bool errTakesText_;
  bool shared_;
  // A CR at the end of the last write, held back until the next shows
  // whether a LF follows it.
  bool pendingCarriageReturn_ = false;
  // What the buffer holds for a stream that takes text: code page 437
  // text, or UTF-8.
  bool bufferIsUtf8_ = false;
  // Whether the last byte that reached the stream ended a line (or none has).
  bool atLineStart_ = true;
  std::string buffer_;
  std::string heldReports_;  // their text, line ends included
};

// The text of one line for standard error, line end included: `line` (code
// page 437, or UTF-8 when `hostText`) with every control byte shown as \xHH,
// in the form a terminal or console (`device`), or a file or pipe, takes it.
std::string errorLine(std::string_view line, bool device, bool hostText = false);

// Writes `line` as errorLine makes it to standard error; failures are
// ignored.
void writeErrorLine(HostStream err, std::string_view line);


}  // namespace paksniff
