// The console as the controlling terminal (/dev/tty): clearing, the cursor,
// one key in raw mode without echo, and the bell for the speaker. Without a
// controlling terminal every operation does nothing and a key wait returns
// at once.
#pragma once

#include <string_view>

namespace paksniff {

class HostConsole {
 public:
  explicit HostConsole(const char* device = "/dev/tty");
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Whether there is a terminal to act on (opened at the first call).
  bool present();
  void clear();
  void moveCursor(int column, int row);
  // One key, not echoed; the terminal's settings are restored afterwards,
  // also when a signal ends the run during the wait.
  void waitKey();
  void bell();

 private:
  void send(std::string_view bytes);

  const char* device_;
  int fd_ = -1;
  bool opened_ = false;
};

// The progress line on standard error, for the signals that end a run
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT): while a line is shown on `fd`, such a
// signal erases it before it takes its usual effect, as it restores the
// terminal a key wait changed. Said before the line is drawn and after it
// is erased; async-signal-safe to read from the handler.
void progressLineShown(int fd);
void progressLineErased();

}  // namespace paksniff
