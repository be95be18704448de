#include "platform/win32/host_console.h"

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
  if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
}

bool HostConsole::present() {
  if (!opened_) {
    opened_ = true;
    out_ = openConsole(L"CONOUT$");
    DWORD mode = 0;
    if (out_ != INVALID_HANDLE_VALUE && !GetConsoleMode(out_, &mode)) {
      CloseHandle(out_);
      out_ = INVALID_HANDLE_VALUE;
    }
  }
  return out_ != INVALID_HANDLE_VALUE;
}

void HostConsole::clear() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!present() || !GetConsoleScreenBufferInfo(out_, &info)) return;
  const SMALL_RECT& window = info.srWindow;
  DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  DWORD written = 0;
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    COORD start{window.Left, row};
    FillConsoleOutputCharacterW(out_, L' ', width, start, &written);
    FillConsoleOutputAttribute(out_, info.wAttributes, width, start, &written);
  }
  SetConsoleCursorPosition(out_, COORD{window.Left, window.Top});
}

void HostConsole::moveCursor(int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!present() || !GetConsoleScreenBufferInfo(out_, &info)) return;
  int x = info.srWindow.Left + (column < 1 ? 0 : column - 1);
  int y = info.srWindow.Top + (row < 1 ? 0 : row - 1);
  if (x >= info.dwSize.X) x = info.dwSize.X - 1;
  if (y >= info.dwSize.Y) y = info.dwSize.Y - 1;
  SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

void HostConsole::waitKey() {
  if (!present()) return;
  if (in_ == INVALID_HANDLE_VALUE) in_ = openConsole(L"CONIN$");
  DWORD mode = 0;
  if (in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode)) return;
  savedInputMode = mode;
  waitingInput = in_;
  SetConsoleCtrlHandler(restoreOnBreak, TRUE);
  // No line input and no echo; Ctrl+C still breaks.
  SetConsoleMode(in_, ENABLE_PROCESSED_INPUT);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &got) || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !isShiftKey(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(in_, mode);
  waitingInput = INVALID_HANDLE_VALUE;
  SetConsoleCtrlHandler(restoreOnBreak, FALSE);
}

void HostConsole::bell() {
  if (!present()) return;
  DWORD written = 0;
  WriteConsoleW(out_, L"\a", 1, &written, nullptr);
}

}  // namespace paksniff
