// The console: the controlling terminal (/dev/tty) on POSIX, the Windows
// console (CONOUT$ and CONIN$) on Windows. Clearing, the cursor, one key
// without echo, and the bell for the speaker. Without a terminal or console
// (no controlling terminal, a detached process, a service) every operation
// does nothing and a key wait returns at once.
#pragma once

#include "platform/host/host_stream.h"

namespace paksniff {

class HostConsole {
 public:
  HostConsole() = default;
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Whether there is a console to act on (opened at the first call).
  bool present();
  // Blanks the screen (the visible window) and puts the cursor at its top
  // left.
  void clear();
  // Counted from 1 at the top left.
  void moveCursor(int column, int row);
  // One key (not a shift key alone), not echoed; the terminal's settings or
  // the console's input mode are restored afterwards, also when a signal or
  // Ctrl+C ends the run during the wait.
  void waitKey();
  void bell();

 private:
  HostStream out_ = kNoHostStream;  // on POSIX the terminal, read and written
  HostStream in_ = kNoHostStream;   // the console's input (Windows)
  bool opened_ = false;
};

}  // namespace paksniff
