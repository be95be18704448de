// Control bytes in a line for standard error, shown as \xHH.
#include "platform/host/error_text.h"

#include <gtest/gtest.h>

namespace paksniff {
namespace {

TEST(ErrorText, ControlBytesAreShownAsHex) {
  struct Case {
    std::string text;
    bool utf8;
    std::string shown;
  } cases[] = {
      {"plain C:\\GAMES\\KEEN.EXE", true, "plain C:\\GAMES\\KEEN.EXE"},
      {"\x1b[2J\x1b[H", true, "\\x1b[2J\\x1b[H"},
      {"one\ntwo\r", true, "one\\x0atwo\\x0d"},
      {std::string("\0\x01\x1f\x20\x7e\x7f", 6), true, "\\x00\\x01\\x1f ~\\x7f"},
      // C1 controls in UTF-8: both bytes; other two-byte characters stay.
      {"\xc2\x9b" "2J \xc2\x80\xc2\x9f", true, "\\xc2\\x9b2J \\xc2\\x80\\xc2\\x9f"},
      {"\xc2\xa0\xc3\xa9\xe2\x94\x8c", true, "\xc2\xa0\xc3\xa9\xe2\x94\x8c"},
      {"end\xc2", true, "end\xc2"},
      // Code page 437 text: its upper half is letters and lines.
      {"\xc2\x9b\x80\x9f\xff", false, "\xc2\x9b\x80\x9f\xff"},
      {"\xc2\x1b", false, "\xc2\\x1b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withVisibleControls(c.text, c.utf8), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace paksniff
