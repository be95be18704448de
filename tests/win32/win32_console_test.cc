// The console through its buffer: what clearing, the cursor, a key wait and
// standard output on a console leave there, read back with the console API
// (a console behind redirected output shows nothing on a screen under Wine).
// These tests need a console: under Wine, run them from a terminal.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "platform/host/host_console.h"
#include "platform/host/host_progress.h"
#include "platform/host/host_stdout.h"
#include "platform/win32/win32_console.h"

namespace paksniff {
namespace {

class Win32Console : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (out_ == INVALID_HANDLE_VALUE || !GetConsoleMode(out_, &mode) ||
        in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode) || !console_.present()) {
      GTEST_SKIP() << "no console (under Wine: run from a terminal, e.g. through 'script')";
    }
    FlushConsoleInputBuffer(in_);
  }
  void TearDown() override {
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
  }

  CONSOLE_SCREEN_BUFFER_INFO info() {
    CONSOLE_SCREEN_BUFFER_INFO i{};
    GetConsoleScreenBufferInfo(out_, &i);
    return i;
  }
  std::wstring row(SHORT y, SHORT from, DWORD count) {
    std::wstring text(count, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(out_, text.data(), count, COORD{from, y}, &read);
    text.resize(read);
    return text;
  }
  void key(WORD virtualKey, wchar_t character) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    DWORD written = 0;
    WriteConsoleInputW(in_, &record, 1, &written);
  }

  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HostConsole console_;
};

TEST_F(Win32Console, ClearBlanksTheWindowAndHomesTheCursor) {
  DWORD written = 0;
  WriteConsoleW(out_, L"left over\r\nand more", 19, &written, nullptr);
  console_.clear();
  CONSOLE_SCREEN_BUFFER_INFO i = info();
  const SMALL_RECT w = i.srWindow;
  EXPECT_EQ(i.dwCursorPosition.X, w.Left);
  EXPECT_EQ(i.dwCursorPosition.Y, w.Top);
  const DWORD width = static_cast<DWORD>(w.Right - w.Left + 1);
  for (SHORT y = w.Top; y <= w.Bottom; ++y) {
    EXPECT_EQ(row(y, w.Left, width), std::wstring(width, L' ')) << "row " << y;
  }
}

TEST_F(Win32Console, TheCursorMovesWithinTheWindowCountedFromOne) {
  console_.clear();
  console_.moveCursor(10, 5);
  CONSOLE_SCREEN_BUFFER_INFO i = info();
  EXPECT_EQ(i.dwCursorPosition.X, i.srWindow.Left + 9);
  EXPECT_EQ(i.dwCursorPosition.Y, i.srWindow.Top + 4);
  console_.moveCursor(1, 1);
  i = info();
  EXPECT_EQ(i.dwCursorPosition.X, i.srWindow.Left);
  EXPECT_EQ(i.dwCursorPosition.Y, i.srWindow.Top);
}

TEST_F(Win32Console, AKeyWaitTakesOneKeyNotAShiftKeyAndRestoresTheMode) {
  DWORD before = 0;
  GetConsoleMode(in_, &before);
  key(VK_SHIFT, 0);
  key('X', L'x');
  key('Y', L'y');
  console_.waitKey();
  // What is left of the keys (a console also queues focus and size events).
  INPUT_RECORD records[64];
  DWORD got = 0;
  ASSERT_TRUE(PeekConsoleInputW(in_, records, 64, &got));
  std::vector<WORD> keysLeft;
  for (DWORD i = 0; i < got; ++i) {
    if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) {
      keysLeft.push_back(records[i].Event.KeyEvent.wVirtualKeyCode);
    }
  }
  // The X was taken and the Y was not; a terminal's own replies may come in
  // after them as further events.
  ASSERT_FALSE(keysLeft.empty());
  EXPECT_EQ(keysLeft.front(), 'Y');
  DWORD after = 0;
  GetConsoleMode(in_, &after);
  EXPECT_EQ(after, before);
  // Nothing was echoed.
  CONSOLE_SCREEN_BUFFER_INFO i = info();
  std::wstring line = row(i.dwCursorPosition.Y, 0, static_cast<DWORD>(i.dwSize.X));
  EXPECT_EQ(line.find(L'x'), std::wstring::npos);
}

TEST_F(Win32Console, StandardOutputOnAConsoleIsWrittenAsUnicode) {
  console_.clear();
  {
    HostStdout out(streamOf(out_), false);
    EXPECT_TRUE(out.isDevice());
    out.write("\xDA\xC4\xBF \x82t\x82 \xB1\xF0\r\n");
  }
  CONSOLE_SCREEN_BUFFER_INFO i = info();
  EXPECT_EQ(row(i.srWindow.Top, i.srWindow.Left, 10), L"\u250C\u2500\u2510 \u00E9t\u00E9 \u2592\u2261");
  EXPECT_EQ(i.dwCursorPosition.Y, i.srWindow.Top + 1);
}

// Ctrl+C while the progress line is shown: the line goes from the console
// first, and the run then ends as it would have (the handler says FALSE).
TEST_F(Win32Console, BreakErasesTheProgressLine) {
  console_.clear();
  const SHORT top = info().srWindow.Top;
  const SHORT left = info().srWindow.Left;
  HostProgress progress(true, streamOf(out_), streamOf(out_), 0, 0);
  progress.countFile();
  ASSERT_EQ(row(top, left, 31), L"scanned 1 file in 0 directories");
  EXPECT_FALSE(eraseProgressOnBreak(CTRL_C_EVENT));
  EXPECT_EQ(row(top, left, 31), std::wstring(31, L' '));
  // Once erased, a second break leaves the console alone.
  DWORD written = 0;
  WriteConsoleW(out_, L"kept", 4, &written, nullptr);
  EXPECT_FALSE(eraseProgressOnBreak(CTRL_BREAK_EVENT));
  EXPECT_EQ(row(top, left, 4), L"kept");
}

// A report on the console shows the control bytes of a name as \xHH, and
// takes one line.
TEST_F(Win32Console, AReportShowsTheControlBytesOfNames) {
  console_.clear();
  const SHORT top = info().srWindow.Top;
  const SHORT left = info().srWindow.Left;
  writeErrorLine(streamOf(out_), "paksniff: X.ZIP!\x1b[2J\nEVIL.EXE");
  EXPECT_EQ(row(top, left, 35), L"paksniff: X.ZIP!\\x1b[2J\\x0aEVIL.EXE");
  EXPECT_EQ(info().dwCursorPosition.Y, top + 1);
}

}  // namespace
}  // namespace paksniff
