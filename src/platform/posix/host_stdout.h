// Standard output as a buffered stream of code page 437 text, written in one
// of two forms chosen when it is made: DOS bytes (the bytes as they are) or
// host text (UTF-8, each CR LF as LF). A failed write is a run-time stop with
// the host's error number as exit status; a pipe closed by its reader ends
// the run quietly.
//
// Reports on standard error go through it too: when both streams are one
// file, pipe or terminal (2>&1), a report never lands inside a line of the
// listing, whose bytes stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

class HostStdout {
 public:
  // `errFd` is standard error, -1 for none: the stream the reports go to.
  HostStdout(int fd, bool hostText, int errFd = -1);
  // Passes on what is still buffered, quietly, and then any report still
  // held: a failure here has no one left to report to.
  ~HostStdout();
  HostStdout(const HostStdout&) = delete;
  HostStdout& operator=(const HostStdout&) = delete;

  void write(std::string_view cp437);
  void flush();
  bool isTerminal() const { return terminal_; }
  bool writesHostText() const { return hostText_; }
  // Bytes that pass in either form exactly as given (JSON Lines, which are
  // UTF-8 with LF line ends already).
  void writeRaw(std::string_view bytes);

  // One line on standard error (as writeErrorLine writes it). When it is
  // the same file, pipe or terminal as standard output (the same device and
  // inode), the listing's buffered lines go first, up to its last line end;
  // if a line of the listing then stands half-written on the stream, the
  // report waits and follows the next line end that reaches it (or, at the
  // latest, the end of the run). Never a stop: a failed write of the
  // listing here is met again, and stops the run, at its next flush.
  // `hostText`: the line is UTF-8 already, not code page 437.
  void report(std::string_view line, bool hostText = false);
  bool sharesStreamWithErrors() const { return shared_; }

 private:
  // Writes `bytes` to the stream, and the held reports right after the
  // first line end among them; the host's error number, 0 when all went.
  int emit(std::string_view bytes);

  int fd_;
  int errFd_;
  bool terminal_;
  bool errTerminal_ = false;
  bool hostText_;
  bool shared_ = false;
  // Whether the last byte that reached the stream ended a line (or none has).
  bool atLineStart_ = true;
  // A CR at the end of the last write, held back until the next shows
  // whether a LF follows it.
  bool pendingCarriageReturn_ = false;
  std::string buffer_;
  std::string heldReports_;  // their bytes, line ends included
};

// The bytes of one line for standard error: `line` (code page 437) in UTF-8
// when it goes to a terminal, or as it stands when it is `hostText`
// (UTF-8 already), every control byte in it shown as \xHH, and a line end.
std::string errorLineBytes(std::string_view line, bool terminal, bool hostText = false);

// Writes `line` as errorLineBytes makes it to the descriptor (standard
// error); failures are ignored.
void writeErrorLine(int fd, std::string_view line);

}  // namespace paksniff
