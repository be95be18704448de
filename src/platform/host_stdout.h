// Standard output as a buffered stream of code page 437 text: the bytes as
// they are to a file or a pipe, UTF-8 to a terminal. A failed write is a
// run-time stop with the host's error number as exit status.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

class HostStdout {
 public:
  explicit HostStdout(int fd);
  // Passes on what is still buffered, quietly: a failure here has no one
  // left to report to.
  ~HostStdout();
  HostStdout(const HostStdout&) = delete;
  HostStdout& operator=(const HostStdout&) = delete;

  void write(std::string_view cp437);
  void flush();
  bool isTerminal() const { return terminal_; }

 private:
  int fd_;
  bool terminal_;
  std::string buffer_;
};

// Writes `line` and a line end to the descriptor (standard error), in UTF-8
// when it is a terminal; failures are ignored.
void writeErrorLine(int fd, std::string_view line);

}  // namespace paksniff
