/*
 * Checks the exact bytes and console actions of box drawing and paging against a platform that
 * records both in memory. A recorded event holds the output offset at which it happened, so one
 * comparison proves the action and its place among the written bytes. Paging is driven by two
 * fields of the stream, pausePerPage and pageLineCount, which a test sets before it calls
 * showBoxedMessage. pauseIfPageFull is also tested alone, with a counter and limit of its own.
 */
#include "report/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437_box.h"
#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

using namespace box;
using Event = VirtualPlatform::ConsoleEvent;

// The leading line break is part of the prompt, so the offsets taken from its size are 2 + 27 = 29
// bytes.
const std::string kPrompt = "\r\n(press any key to continue)";

class ConsoleTest : public ::testing::Test {
 protected:
  // Must stay declared before `out`: members are constructed in this order, and the stream is
  // built on the platform.
  VirtualPlatform platform;
  ListingStream out{platform};
};

TEST_F(ConsoleTest, BordersAreBoxCharacters) {
  drawBoxTop(out, 0);
  drawBoxBottom(out, 2);
  EXPECT_EQ(platform.written(),
            "\xDA\xBF\r\n"
            "\xC0\xC4\xC4\xD9\r\n");
}

TEST_F(ConsoleTest, NarrowBoxFitsItsText) {
  // The last two arguments are the beep and the full-width form, in that order.
  showBoxedMessage(out, "No files matching *.COM in C:\\", false, false);
  // 30 characters of text: width 32, every line 34 characters.
  EXPECT_EQ(platform.written(), TL + rep(H, 32) + TR + "\r\n" +
                                    "\xB3 No files matching *.COM in C:\\ \xB3\r\n" + BL +
                                    rep(H, 32) + BR + "\r\n");
  EXPECT_TRUE(platform.console().empty());
}

// The blank on either side of the text remains when the text is empty, which gives the width of
// two.
TEST_F(ConsoleTest, EmptyTextGivesBoxOfWidthTwo) {
  showBoxedMessage(out, "", false, false);
  EXPECT_EQ(platform.written(),
            "\xDA\xC4\xC4\xBF\r\n"
            "\xB3  \xB3\r\n"
            "\xC0\xC4\xC4\xD9\r\n");
}

TEST_F(ConsoleTest, WideBoxRightSideStandsInColumn79UntilTheTextPushesIt) {
  struct Case { size_t length; size_t spacesBeforeSide; };
  // The fixed part of a text line is four characters, two sides and two blanks, so 75 are left of
  // the 79. A text of 76 makes a line of 80 and its side stands one column past the corners.
  const Case cases[] = {{0, 75}, {10, 65}, {74, 1}, {75, 0}, {76, 0}, {90, 0}};
  for (const Case& c : cases) {
    // The written bytes accumulate, so a case needs its own platform to be compared from offset 0.
    VirtualPlatform p;
    ListingStream stream{p};
    const std::string text(c.length, 'x');
    showBoxedMessage(stream, text, false, true);
    const std::string border = rep(H, 77);
    EXPECT_EQ(p.written(), TL + border + TR + "\r\n" + "\xB3 " + text +
                               std::string(c.spacesBeforeSide, ' ') + " \xB3\r\n" + BL + border +
                               BR + "\r\n")
        << c.length;
  }
}

TEST_F(ConsoleTest, WideBoxOfTenCharactersLinesUpWithItsBorders) {
  showBoxedMessage(out, "0123456789", false, true);
  const std::string bytes = platform.written();
  // Three lines of 79 characters each.
  ASSERT_EQ(bytes.size(), 3u * 81u);
  // A line takes 79 characters and CR LF, 81 bytes, so the line ends are at 79, 160 and 241.
  for (size_t line = 0; line < 3; ++line) EXPECT_EQ(bytes.substr(line * 81 + 79, 2), "\r\n");
  EXPECT_EQ(bytes.substr(81, 79), "\xB3 0123456789" + spaces(65) + " \xB3");
}

TEST_F(ConsoleTest, LongTextWidensNarrowBoxInsteadOfWrapping) {
  // A deep host path: far past what an 8-bit width could hold.
  const std::string text = "Searching subdirectories from C:\\" + std::string(250, 'D') + "\\";
  // The text has 33 + 250 + 1 = 284 characters and the border 286; cut to 8 bits that width would
  // be 30.
  showBoxedMessage(out, text, false, false);
  EXPECT_EQ(platform.written(), TL + rep(H, text.size() + 2) + TR + "\r\n" + "\xB3 " + text +
                                    " \xB3\r\n" + BL + rep(H, text.size() + 2) + BR + "\r\n");
}

TEST_F(ConsoleTest, BeepSoundsAfterTheWholeBoxOnlyWhenAsked) {
  showBoxedMessage(out, "quiet", false, false);
  EXPECT_TRUE(platform.console().empty());

  showBoxedMessage(out, "ERROR: x", true, false);
  const size_t end = platform.written().size();
  const std::vector<Event> expected = {{"sound 560", end}, {"delay 50", end}, {"nosound", end}};
  EXPECT_EQ(platform.console(), expected);
  // The box has reached standard output before the speaker sounds.
  EXPECT_EQ(platform.flushed().size(), end);
}

TEST_F(ConsoleTest, PagerCountsUntilTheLimitThenPauses) {
  struct Case { int counter, limit, step; int after; bool pauses; };
  // The counter is tested before the step is added: 18 of 19 passes and becomes 21, while 19
  // pauses and restarts at the step, 3. A counter already past the limit pauses too, and a
  // negative one just counts on.
  const Case cases[] = {
      {1, 19, 3, 4, false},  {18, 19, 3, 21, false}, {19, 19, 3, 3, true},
      {30, 19, 3, 3, true},  {22, 23, 1, 23, false}, {23, 23, 1, 1, true},
      {11, 12, 1, 12, false}, {12, 12, 1, 1, true},  {-40, 12, 1, -39, false},
  };
  for (const Case& c : cases) {
    VirtualPlatform p;
    ListingStream stream{p};
    int counter = c.counter;
    pauseIfPageFull(stream, counter, c.limit, c.step);
    EXPECT_EQ(counter, c.after) << c.counter << "/" << c.limit << "/" << c.step;
    if (c.pauses) {
      const size_t promptEnd = kPrompt.size();
      // The cursor moves before the prompt's first byte; the key wait and the clearing come after
      // its last.
      const std::vector<Event> expected = {
          {"cursor 1,24", 0}, {"key", promptEnd}, {"clear", promptEnd}};
      EXPECT_EQ(p.console(), expected) << c.counter;
      EXPECT_EQ(p.written(), kPrompt);
      // The prompt is on the screen before the key wait.
      EXPECT_EQ(p.flushed(), kPrompt);
    } else {
      EXPECT_TRUE(p.console().empty()) << c.counter;
      EXPECT_EQ(p.written(), "");
    }
  }
}

TEST_F(ConsoleTest, BoxConsultsThePagerOnlyWithPausePerPage) {
  // A count of 40 is past the limits used here, yet without pausePerPage it neither prompts nor
  // changes.
  out.pageLineCount = 40;
  showBoxedMessage(out, "a", false, false);
  EXPECT_TRUE(platform.console().empty());
  EXPECT_EQ(out.pageLineCount, 40);

  out.pausePerPage = true;
  out.pageLineCount = 16;
  showBoxedMessage(out, "b", false, false);  // rows 17 to 19: fits
  EXPECT_EQ(out.pageLineCount, 19);
  EXPECT_TRUE(platform.console().empty());

  const size_t before = platform.written().size();
  // The count restarts at the three rows of this box; the 19 of the old page are dropped.
  showBoxedMessage(out, "c", false, false);  // would pass row 21: new page first
  EXPECT_EQ(out.pageLineCount, 3);
  EXPECT_EQ(platform.written().substr(before), kPrompt + narrowBox("c"));
  const size_t promptEnd = before + kPrompt.size();
  const std::vector<Event> expected = {
      {"cursor 1,24", before}, {"key", promptEnd}, {"clear", promptEnd}};
  EXPECT_EQ(platform.console(), expected);
}

}  // namespace
}  // namespace paksniff
