// The DOS command tail on Windows: the line as typed after the program's
// name, less the host's `--` words; and the text conversions under it.
#include <gtest/gtest.h>

#include "platform/win32/win32_command_line.h"
#include "platform/win32/win32_text.h"

namespace paksniff {
namespace {

TEST(Win32CommandLine, TheProgramNameEndsAsTheSystemSplitsIt) {
  EXPECT_EQ(afterProgramName(L"paksniff.exe /L"), L" /L");
  EXPECT_EQ(afterProgramName(L"\"C:\\Program Files\\paksniff.exe\" C:\\DOS /L"), L" C:\\DOS /L");
  EXPECT_EQ(afterProgramName(L"\"unclosed name"), L"");
  EXPECT_EQ(afterProgramName(L"paksniff"), L"");
  EXPECT_EQ(afterProgramName(L"p.exe\t/V"), L"\t/V");
}

TEST(Win32CommandLine, TheTailIsAsTypedLessTheHostWords) {
  struct Case {
    const wchar_t* typed;
    const char* tail;
  };
  const Case cases[] = {
      {L" C:\\DOS\\*.EXE /L /V", "C:\\DOS\\*.EXE /L /V"},
      {L" /u/r 'PKlite -o'", "/u/r 'PKlite -o'"},
      {L"  C:\\DOS  /L   ", "C:\\DOS  /L"},  // inner blanks as typed
      {L" --charset=utf-8 C:\\DOS --json /L", "C:\\DOS /L"},
      {L" \"--json\" /X", "/X"},
      {L" /L -- --json", "/L --json"},  // `--` ends the host words
      {L" --quiet --", ""},
      {L" \"C:\\My Games\\\" /L", "\"C:\\My Games\\\" /L"},
      {L" -L -X", "-L -X"},  // DOS options with '-'
      {L" \u65E5\u672C.EXE \u00E9", "??.EXE \x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dosTailOf(c.typed), c.tail) << utf8FromWide(c.typed);
  }
}

TEST(Win32Text, NamesRoundTripEvenWhereTheyAreNoUnicode) {
  const std::wstring names[] = {L"plain.exe", L"\u00C4rger.com", L"\U0001F600.exe",
                                std::wstring(L"lone\xD800.exe"), std::wstring(L"\xDC00")};
  for (const std::wstring& name : names) EXPECT_EQ(wideFromUtf8(utf8FromWide(name)), name);
  EXPECT_EQ(utf8FromWide(L"\u00C4"), "\xC3\x84");
  EXPECT_EQ(utf8FromWide(std::wstring(L"\xD800")), "\xED\xA0\x80");
  EXPECT_EQ(wideFromUtf8("\xFF" "a"), L"\xFFFD" L"a");
  EXPECT_EQ(wideFromCp437("\xDA\xC4\xBF"), L"\u250C\u2500\u2510");
  EXPECT_EQ(cp437FromWide(L"\u250C\u65E5", '?'), "\xDA?");
}

}  // namespace
}  // namespace paksniff
