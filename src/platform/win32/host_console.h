// The console through the console API (CONOUT$ and CONIN$): clearing the
// window, the cursor, one key without echo, and the bell for the speaker.
// Without a console (a detached process, a service) every operation does
// nothing and a key wait returns at once.
#pragma once

#include <windows.h>

namespace paksniff {

class HostConsole {
 public:
  HostConsole() = default;
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // Whether there is a console to act on (opened at the first call).
  bool present();
  // Blanks the visible window and puts the cursor at its top left.
  void clear();
  // Counted from 1 at the window's top left.
  void moveCursor(int column, int row);
  // One key pressed (not a shift key alone), not echoed; the input mode is
  // restored afterwards, also when Ctrl+C ends the run during the wait.
  void waitKey();
  void bell();

 private:
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  bool opened_ = false;
};

}  // namespace paksniff
