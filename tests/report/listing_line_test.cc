/*
 * Checks the bytes that printFileLine writes for a file in the normal, verbose and redirect forms,
 * with the header box and the page prompts around them. The header depends on a flag owned by the
 * caller: a call that finds it set writes the box and clears it, so later calls add just their
 * lines. Options select the form and the header text, while the stream carries the paging state.
 * Column tests go through lineFor, which starts with the flag cleared; header and paging tests
 * call printFileLine themselves.
 */
#include "report/listing_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437_box.h"
#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

using namespace box;

const std::string kPrompt = "\r\n(press any key to continue)";
// Has 17 characters, like a padded label such as "  LZEXE v. 0.91  "; the paging test relies on
// this length to find where a line starts.
const std::string kNoLabel = "  -              ";

// 21 June 1993, 13:05:08.
constexpr uint32_t kStamp = (13u << 25) | (6u << 21) | (21u << 16) | (13u << 11) | (5u << 5) | 4u;

// The default time lets tests that do not look at the date leave it out.
FileEntry entry(std::string name, int64_t size, uint32_t time = kStamp) {
  FileEntry e;
  e.name = std::move(name);
  e.size = size;
  e.time = time;
  return e;
}

class ListingLineTest : public ::testing::Test {
 protected:
  ListingLineTest() {
    options.pattern = "*.EXE";
    // The trailing backslash is part of the value: the headers print the directory as it stands.
    options.currentDir = "C:\\GAMES\\";
    options.clusterSize = 2048;
  }
  // One line with the header already out of the way.
  std::string lineFor(const FileEntry& e, std::string_view label) {
    // A fresh platform makes the result this one line with its CR LF. The options are the
    // fixture's, so a test sets them before the call.
    VirtualPlatform p;
    ListingStream stream{p};
    bool pending = false;
    printFileLine(stream, options, pending, e, label, 0);
    return p.written();
  }

  VirtualPlatform platform;
  ListingStream out{platform};
  Options options;
};

TEST_F(ListingLineTest, NormalLineRightAlignsSizeToColumn24) {
  struct Case { std::string name; int64_t size; std::string line; };
  // The size ends in column 24, then come a blank and the label. A name of 12 characters leaves 12
  // columns: 123,456 gets five blanks before it, while 123,456,789,012 needs 15 and pushes the
  // rest of the line right.
  const Case cases[] = {
      {"A.EXE", 5, "A.EXE                  5 " + kNoLabel},
      {"PROGRAM1.EXE", 123456, "PROGRAM1.EXE     123,456 " + kNoLabel},
      // A size that fills or overflows its field follows the name directly.
      {"PROGRAM1.EXE", 123456789012LL, "PROGRAM1.EXE123,456,789,012 " + kNoLabel},
      {"PROGRAM1.EXE", 1234567890123LL, "PROGRAM1.EXE1,234,567,890,123 " + kNoLabel},
      {"X", 0, "X                      0 " + kNoLabel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineFor(entry(c.name, c.size), kNoLabel), c.line + "\r\n") << c.name << c.size;
  }
}

TEST_F(ListingLineTest, LabelIsWrittenUnchangedWithItsMark) {
  const std::string label = "\xB1 PKLITE v. 1.15";
  EXPECT_EQ(lineFor(entry("WIN.EXE", 40000), label), "WIN.EXE           40,000 \xB1 PKLITE v. 1.15\r\n");
}

TEST_F(ListingLineTest, VerboseLineAddsPercentDateAndTime) {
  options.verbose = true;
  const std::string label = "  LZEXE v. 0.91  ";
  struct Case { FileEntry e; std::string line; };
  // For 5000 bytes the last cluster holds 5000 - 2 * 2048 = 904, which is 18% of the file. The
  // third size has 14 characters, two more than its field, and shifts the columns after it.
  const Case cases[] = {
      {entry("GAME.EXE", 5000), "GAME.EXE           5,000  18%  06-21-93  13:05:08   LZEXE v. 0.91  "},
      // Smaller than a cluster: three spaces keep the date column in place.
      {entry("TINY.COM", 100, 0), "TINY.COM             100       00-00-80  00:00:00   LZEXE v. 0.91  "},
      {entry("HUGE12345.EX", 99999999999LL),
       "HUGE12345.EX99,999,999,999  00%  06-21-93  13:05:08   LZEXE v. 0.91  "},
  };
  for (const Case& c : cases) EXPECT_EQ(lineFor(c.e, label), c.line + "\r\n") << c.e.name;
}

TEST_F(ListingLineTest, RedirectLineWrapsNameInTheTwoTexts) {
  options.redirect = true;
  struct Case { std::string before, after, name, line; };
  // With a text before it, the name is padded to 12 characters and followed by a blank, even when
  // the text after it is empty: A.COM gets 7 + 1 blanks. Without a text before it, the name stands
  // alone, unpadded, and the text after it is dropped.
  const Case cases[] = {
      {"pklite", "-x", "A.EXE", "pklite A.EXE        -x"},
      {"pklite", "-x", "PROGRAM1.EXE", "pklite PROGRAM1.EXE -x"},
      {"del", "", "A.COM", "del A.COM        "},
      {"", "ignored", "A.COM", "A.COM"},
      {"", "", "PROGRAM1.EXE", "PROGRAM1.EXE"},
  };
  for (const Case& c : cases) {
    options.beforeText = c.before;
    options.afterText = c.after;
    EXPECT_EQ(lineFor(entry(c.name, 1), kNoLabel), c.line + "\r\n") << c.line;
  }
}

TEST_F(ListingLineTest, RedirectNeverWritesHeaderOrPrompt) {
  options.redirect = true;
  options.beforeText = "echo";
  out.pausePerPage = true;
  // A count this high would prompt in a normal listing; here neither the count nor the pending
  // flag may change.
  out.pageLineCount = 50;
  bool pending = true;
  printFileLine(out, options, pending, entry("A.EXE", 1), kNoLabel, 0);
  EXPECT_EQ(platform.written(), "echo A.EXE        \r\n");
  EXPECT_TRUE(pending);
  EXPECT_TRUE(platform.console().empty());
  EXPECT_EQ(out.pageLineCount, 50);
}

TEST_F(ListingLineTest, HeaderOfEachModeBeforeTheFirstLineOnly) {
  struct Case { char mode; int pass; std::string header; };
  // The pass number matters in mode M, where 0 names the .COM files and 1 the .EXE files.
  const Case cases[] = {
      {'A', 0, "All files matching *.EXE in C:\\GAMES\\"},
      {'C', 0, "Compressed *.EXE Files in C:\\GAMES\\"},
      {'U', 0, "Uncompressed *.EXE Files in C:\\GAMES\\"},
      {'M', 0, "Misnamed .COM files in C:\\GAMES\\"},
      {'M', 1, "Misnamed .EXE files in C:\\GAMES\\"},
  };
  const std::string line = "A.EXE                  1 " + kNoLabel + "\r\n";
  for (const Case& c : cases) {
    for (bool wide : {false, true}) {
      VirtualPlatform p;
      ListingStream stream{p};
      options.mode = c.mode;
      options.fullWidthBoxes = wide;
      bool pending = true;
      printFileLine(stream, options, pending, entry("A.EXE", 1), kNoLabel, c.pass);
      EXPECT_FALSE(pending);
      // The second call finds the flag cleared, so the expected bytes hold one box and two lines.
      printFileLine(stream, options, pending, entry("A.EXE", 1), kNoLabel, c.pass);
      EXPECT_EQ(p.written(), (wide ? wideBox(c.header) : narrowBox(c.header)) + line + line)
          << c.mode << c.pass << wide;
      EXPECT_TRUE(p.console().empty());  // headers never beep
    }
  }
}

// The flag is cleared even though no box is written, so the header is not considered again at the
// next line.
TEST_F(ListingLineTest, UnknownModeShowsNoHeaderButClearsThePending) {
  options.mode = 'Q';
  bool pending = true;
  printFileLine(out, options, pending, entry("A.EXE", 1), kNoLabel, 0);
  EXPECT_FALSE(pending);
  EXPECT_EQ(platform.written(), "A.EXE                  1 " + kNoLabel + "\r\n");
}

// The count starts at 1, and the box and 19 lines bring it to 1 + 3 + 19 = 23. The next line finds
// the page full, prompts and becomes row 1 of a new page, which then holds 23 lines: 20 to 42,
// then 43 to 65.
TEST_F(ListingLineTest, PagerPromptsBefore20thLineThenEvery23rd) {
  out.pausePerPage = true;
  bool pending = true;
  std::vector<size_t> lineStarts;
  for (int i = 1; i <= 70; ++i) {
    printFileLine(out, options, pending, entry("A.EXE", i), kNoLabel, 0);
    const std::string& bytes = platform.written();
    // Where this line began: its 44 bytes back from the end.
    lineStarts.push_back(bytes.size() - (24 + 1 + kNoLabel.size() + 2));
  }
  // Box: rows 2 to 4; lines 1 to 19: rows 5 to 23; line 20 starts a new page,
  // and so do lines 43 and 66.
  std::vector<size_t> keyOffsets, clearOffsets, cursorOffsets;
  // An action other than these three, such as a beep, fails the test.
  for (const auto& event : platform.console()) {
    if (event.action == "key") keyOffsets.push_back(event.outputOffset);
    else if (event.action == "clear") clearOffsets.push_back(event.outputOffset);
    else if (event.action == "cursor 1,24") cursorOffsets.push_back(event.outputOffset);
    else ADD_FAILURE() << event.action;
  }
  const std::vector<size_t> pagesAt = {lineStarts[19], lineStarts[42], lineStarts[65]};
  EXPECT_EQ(keyOffsets, pagesAt);
  EXPECT_EQ(clearOffsets, pagesAt);
  ASSERT_EQ(cursorOffsets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The cursor is moved before the prompt is written, so its offset lies one prompt length
    // before the line.
    EXPECT_EQ(cursorOffsets[i], pagesAt[i] - kPrompt.size());
    EXPECT_EQ(platform.written().substr(cursorOffsets[i], kPrompt.size()), kPrompt);
  }
  EXPECT_EQ(out.pageLineCount, 5);  // lines 66 to 70 on the last page
}

TEST_F(ListingLineTest, NoPromptWithoutPausePerPage) {
  bool pending = true;
  for (int i = 0; i < 100; ++i) printFileLine(out, options, pending, entry("A.EXE", i), kNoLabel, 0);
  EXPECT_TRUE(platform.console().empty());
  EXPECT_EQ(platform.written().find("press"), std::string::npos);
  // Without paging the count keeps its starting value through the box and a hundred lines.
  EXPECT_EQ(out.pageLineCount, 1);
}

}  // namespace
}  // namespace paksniff
