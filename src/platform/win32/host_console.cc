/*
 * Works on the console through CONOUT$ and CONIN$, which reach it even when the standard streams
 * are redirected. present() opens the output once, and the other methods return quietly without
 * it; the input is opened at the first key wait. The destructor closes both. A key wait changes
 * the console's input mode, so the old mode sits in file-level variables where the Ctrl+C handler
 * can reach it.
 */
#include "platform/host/host_console.h"

#include <windows.h>

#include "platform/win32/win32_console.h"

namespace paksniff {
namespace {

// The input mode a key wait changed, for the Ctrl+C handler to put back.
HANDLE waitingInput = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;

BOOL WINAPI restoreOnBreak(DWORD) {
  HANDLE in = waitingInput;
  if (in != INVALID_HANDLE_VALUE) SetConsoleMode(in, savedInputMode);
  return FALSE;  // and the run ends as it would have
}

// Modifier and lock keys send key-down events of their own, which would otherwise end the wait.
bool isShiftKey(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

HANDLE openConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

HostConsole::~HostConsole() {
  if (out_ != kNoHostStream) CloseHandle(handleOf(out_));
  if (in_ != kNoHostStream) CloseHandle(handleOf(in_));
}

bool HostConsole::present() {
  if (!opened_) {
    // Set before the attempt, so a failed open is not retried.
    opened_ = true;
    HANDLE out = openConsole(L"CONOUT$");
    DWORD mode = 0;
    if (out != INVALID_HANDLE_VALUE && !GetConsoleMode(out, &mode)) {
      CloseHandle(out);
      out = INVALID_HANDLE_VALUE;
    }
    out_ = streamOf(out);
  }
  return out_ != kNoHostStream;
}

void HostConsole::clear() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!present()) return;
  HANDLE out = handleOf(out_);
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  const SMALL_RECT& window = info.srWindow;
  // Window edges are inclusive: 0 to 79 is 80 columns. Only the visible window is cleared, not the
  // scrollback.
  DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  DWORD written = 0;
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    COORD start{window.Left, row};
    FillConsoleOutputCharacterW(out, L' ', width, start, &written);
    FillConsoleOutputAttribute(out, info.wAttributes, width, start, &written);
  }
  SetConsoleCursorPosition(out, COORD{window.Left, window.Top});
}

void HostConsole::moveCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!present()) return;
  HANDLE out = handleOf(out_);
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  // Positions count from 1 within the window: row 24 with Top at 100 gives y 123. Values below 1
  // count as 1.
  int x = info.srWindow.Left + (column < 1 ? 0 : column - 1);
  int y = info.srWindow.Top + (row < 1 ? 0 : row - 1);
  if (x >= info.dwSize.X) x = info.dwSize.X - 1;
  if (y >= info.dwSize.Y) y = info.dwSize.Y - 1;
  SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

void HostConsole::waitKey() {
  if (!present()) return;
  if (in_ == kNoHostStream) in_ = streamOf(openConsole(L"CONIN$"));
  HANDLE in = handleOf(in_);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  // Mode first, then handle, then handler, so a break finds both ready before the mode changes.
  savedInputMode = mode;
  waitingInput = in;
  SetConsoleCtrlHandler(restoreOnBreak, TRUE);
  // No line input and no echo; Ctrl+C still breaks.
  SetConsoleMode(in, ENABLE_PROCESSED_INPUT);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isShiftKey(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  // The mode goes back while the handler is still registered, so a break in between cannot leave
  // it changed.
  SetConsoleMode(in, mode);
  waitingInput = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restoreOnBreak, FALSE);
}

void HostConsole::bell() {
  if (!present()) return;
  DWORD written = 0;
  WriteConsoleW(handleOf(out_), L"\a", 1, &written, nullptr);
}

}  // namespace paksniff
