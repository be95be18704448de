// Standard output as a buffered stream of code page 437 text, written in one
// of two forms chosen when it is made: DOS bytes (the bytes as they are) or
// host text (UTF-8, each CR LF as LF). A failed write is a run-time stop with
// the host's error number as exit status; a pipe closed by its reader ends
// the run quietly.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

class HostStdout {
 public:
  HostStdout(int fd, bool hostText);
  // Passes on what is still buffered, quietly: a failure here has no one
  // left to report to.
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

 private:
  int fd_;
  bool terminal_;
  bool hostText_;
  // A CR at the end of the last write, held back until the next shows
  // whether a LF follows it.
  bool pendingCarriageReturn_ = false;
  std::string buffer_;
};

// The bytes of one line for standard error: `line` in UTF-8 when it goes to
// a terminal, every control byte in it shown as \xHH, and a line end.
std::string errorLineBytes(std::string_view line, bool terminal);

// Writes `line` as errorLineBytes makes it to the descriptor (standard
// error); failures are ignored.
void writeErrorLine(int fd, std::string_view line);

}  // namespace paksniff
