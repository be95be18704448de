// Standard output on Windows as a buffered stream of code page 437 text. A
// console gets it as UTF-16 through WriteConsoleW, whatever the output form;
// a file or a pipe gets DOS bytes (code page 437, CR LF: what Windows tools
// expect there), or host text (UTF-8, LF) when asked for. A failed write is
// a run-time stop with the system's error code as exit status; a pipe
// closed by its reader ends the run quietly.
//
// Reports on standard error go through it too: when both streams are one
// file, pipe or console (2>&1), a report never lands inside a line of the
// listing, whose bytes stay as they are.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace paksniff {

class HostStdout {
 public:
  // `err` is standard error, INVALID_HANDLE_VALUE for none: where the
  // reports go.
  HostStdout(HANDLE handle, bool hostText, HANDLE err = INVALID_HANDLE_VALUE);
  // Passes on what is still buffered, quietly, and then any report still
  // held.
  ~HostStdout();
  HostStdout(const HostStdout&) = delete;
  HostStdout& operator=(const HostStdout&) = delete;

  void write(std::string_view cp437);
  void flush();
  bool isConsole() const { return console_; }
  // Bytes that pass exactly as given to a file or pipe (JSON Lines, UTF-8
  // with LF line ends already); a console gets their UTF-16 form.
  void writeRaw(std::string_view utf8);

  // One line on standard error (as writeErrorLine writes it). When it is
  // the same handle, file, pipe or console as standard output, the
  // listing's buffered lines go first, up to its last line end; if a line
  // of the listing then stands half-written there, the report waits and
  // follows the next line end that reaches it (or, at the latest, the end
  // of the run). Never a stop: a failed write of the listing here is met
  // again, and stops the run, at its next flush.
  // `hostText`: the line is UTF-8, not code page 437.
  void report(std::string_view line, bool hostText = false);
  bool sharesStreamWithErrors() const { return shared_; }

 private:
  // Writes the buffer; the system's error code, 0 when it all went.
  DWORD drain();
  // Writes `bytes` (in the buffer's form) to the stream, and the held
  // reports right after the first line end among them.
  DWORD emit(std::string_view bytes);
  DWORD put(std::string_view bytes);

  HANDLE handle_;
  bool console_;
  bool hostText_;
  // A CR at the end of the last write, held back until the next shows
  // whether a LF follows it (host text only).
  bool pendingCarriageReturn_ = false;
  // What the buffer holds for a console: code page 437 text, or UTF-8.
  bool bufferIsUtf8_ = false;
  std::string buffer_;
  HANDLE err_;
  bool errConsole_;
  bool shared_;
  // Whether the last byte that reached the stream ended a line (or none has).
  bool atLineStart_ = true;
  std::string heldReports_;  // their text, line ends included
};

// Whether a handle is a console (of standard output or standard error).
bool isConsoleHandle(HANDLE handle);

// Writes `text` (code page 437) to a console as UTF-16; false on failure.
bool writeConsoleText(HANDLE console, std::string_view cp437);

// One line for standard error: `line` with every control byte shown as
// \xHH (for a file or a pipe also the C1 controls of UTF-8), and CR LF.
// A line of host text (UTF-8) goes to a console as the code page 437 text
// it shows ('?' for what that lacks).
std::string errorLineText(std::string_view line, bool console, bool hostText = false);

// Writes `line` as errorLineText makes it to standard error: UTF-16 to a
// console, the bytes as they are elsewhere; failures are ignored.
void writeErrorLine(HANDLE handle, std::string_view line);

}  // namespace paksniff
