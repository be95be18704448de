/*
 * Checks the report that printTotals writes at the end of a run, both its bytes and the beeps
 * between them. A test fills a Tally by hand, sets the options and compares with boxes from
 * cp437_box.h and with tables drawn as on the screen, which fromScreen turns into output bytes.
 * The order is fixed: an empty line, the headline box with its beep, the packer table, then the
 * Windows and overlay, misnamed and cluster boxes where they apply. With paging on, the row count
 * in the stream decides whether a prompt comes before it all.
 */
#include "report/totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp437_box.h"
#include "detect/catalogue.h"
#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

using namespace box;
using Event = VirtualPlatform::ConsoleEvent;

// The text as printed on a code page 437 screen, written here in UTF-8:
// box characters to their CP437 bytes, "\n" to CR LF.
std::string fromScreen(std::string_view utf8) {
  struct Glyph { std::string_view utf8; char cp437; };
  // Being local, the table is set up on the first call, which happens while the constant
  // kExampleTable is initialized, before any test runs.
  static const Glyph glyphs[] = {
      {"┌", '\xDA'}, {"─", '\xC4'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'}, {"│", '\xB3'},
  };
  std::string out;
  // The loop header has no step because the advance varies: one byte for a line break or plain
  // text, three for a box character in UTF-8.
  for (size_t i = 0; i < utf8.size();) {
    if (utf8[i] == '\n') {
      out += "\r\n";
      ++i;
      continue;
    }
    bool matched = false;
    for (const Glyph& g : glyphs) {
      if (utf8.substr(i, g.utf8.size()) == g.utf8) {
        out += g.cp437;
        i += g.utf8.size();
        matched = true;
        break;
      }
    }
    // A byte that starts none of the glyphs is copied unchanged.
    if (!matched) out += utf8[i++];
  }
  return out;
}

// 12 PKLITE, 3 LZEXE, 1 SHRINK and 2 OPTLINK files; EXEPACK testing off.
const std::string kExampleTable = fromScreen(R"(┌─────────────────────────────────────────────────────────────────────────────┐
│  LZEXE    PKLITE   DIET     LEXEM    SHRINK   SEA-AXE  TINYPROG EXECUTRX    │
│  3        12       0        0        1        0        0        0           │
│                                                                             │
│  SCRNCH   ICE      OPTLINK  EXEPACK                                         │
│  0        0        2        -1                                              │
└─────────────────────────────────────────────────────────────────────────────┘
)");

// The totals are separate slots that nothing here adds up, so they must agree with the counts by
// hand: 3 + 12 + 1 + 2 = 18. Slot 0 holds the 7 uncompressed files, which makes the headline's
// total 25.
Tally exampleTally() {
  Tally t;
  t[tally::perCompressor(1)] = 3;
  t[tally::perCompressor(2)] = 12;
  t[tally::perCompressor(5)] = 1;
  t[tally::perCompressor(11)] = 2;
  // Marks a packer that was not tested for. It is printed as it stands and takes no part in the
  // sum of 18.
  t[tally::perCompressor(12)] = -1;
  t[tally::compressedTotal] = 18;
  t[tally::compressedShown] = 18;
  t[tally::perCompressor(0)] = 7;
  return t;
}

// The three actions share one offset because nothing is written between them.
std::vector<Event> beepAt(size_t offset) {
  return {{"sound 560", offset}, {"delay 50", offset}, {"nosound", offset}};
}

class TotalsTest : public ::testing::Test {
 protected:
  VirtualPlatform platform;
  ListingStream out{platform};
  Options options;
};

TEST_F(TotalsTest, PlainRunGivesHeadlineAndTable) {
  printTotals(out, exampleTally(), options, false);
  const std::string headline =
      wideBox("Compressed files = 18; Uncompressed files = 7; Total = 25");
  EXPECT_EQ(platform.written(), "\r\n" + headline + kExampleTable);
  // Only the headline beeps, right after its box.
  EXPECT_EQ(platform.console(), beepAt(2 + headline.size()));
}

TEST_F(TotalsTest, EveryLineOfTheTableIs79Characters) {
  Tally t = exampleTally();
  // The text -32,768 has seven characters, so two blanks are left in its cell of nine. Eight cells
  // make 72, and with two blanks before, three after and the sides the line is still 79.
  for (int id = 1; id <= 12; ++id) t[id] = -32768;  // the longest 16-bit count text
  printTotals(out, t, options, false);
  const std::string bytes = platform.written();
  // The search starts at 2 to pass over the line break before the headline's own box. It then
  // finds the one that ends the headline box, and the added 2 steps over it to the table's corner.
  const size_t table = bytes.find("\r\n" + TL, 2) + 2;
  for (size_t line = 0; line < 7; ++line) {
    EXPECT_EQ(bytes.substr(table + line * 81 + 79, 2), "\r\n") << line;
  }
  EXPECT_EQ(bytes.substr(table + 2 * 81, 81),
            S + "  " + rep("-32,768  ", 8) + "   " + S + "\r\n");
}

TEST_F(TotalsTest, EmptyRunShowsZerosAndNoFurtherLines) {
  Tally t;
  t[tally::perCompressor(12)] = -1;
  printTotals(out, t, options, false);
  EXPECT_EQ(platform.written(),
            "\r\n" + wideBox("Compressed files = 0; Uncompressed files = 0; Total = 0") +
                fromScreen(R"(┌─────────────────────────────────────────────────────────────────────────────┐
│  LZEXE    PKLITE   DIET     LEXEM    SHRINK   SEA-AXE  TINYPROG EXECUTRX    │
│  0        0        0        0        0        0        0        0           │
│                                                                             │
│  SCRNCH   ICE      OPTLINK  EXEPACK                                         │
│  0        0        0        -1                                              │
└─────────────────────────────────────────────────────────────────────────────┘
)"));
}

// The packers beyond the twelve (--deep) that the run found take the free
// cells after EXEPACK, in the catalogue's order, and count as compressed;
// those not found take none.
TEST_F(TotalsTest, PackersBeyondTheTwelveFoundGetCellsAfterThem) {
  Tally t = exampleTally();
  t[tally::perCompressor(kUpxId)] = 1234;
  t[tally::perCompressor(kPropackId)] = 1;
  // The total does not follow from the packer slots and must be raised with them: 18 + 1235 =
  // 1253, and with 7 uncompressed files 1260.
  t[tally::compressedTotal] += 1235;
  printTotals(out, t, options, false);
  EXPECT_EQ(platform.written(),
            "\r\n" + wideBox("Compressed files = 1,253; Uncompressed files = 7; Total = 1,260") +
                fromScreen(R"(┌─────────────────────────────────────────────────────────────────────────────┐
│  LZEXE    PKLITE   DIET     LEXEM    SHRINK   SEA-AXE  TINYPROG EXECUTRX    │
│  3        12       0        0        1        0        0        0           │
│                                                                             │
│  SCRNCH   ICE      OPTLINK  EXEPACK  UPX      PRO-PACK                      │
│  0        0        2        -1       1,234    1                             │
└─────────────────────────────────────────────────────────────────────────────┘
)"));

  // All of them fill the second row.
  VirtualPlatform all;
  ListingStream allOut{all};
  // The count is the packer's own number, so a cell in the wrong place would show: 13 must stand
  // under UPX and 16 under PRO-PACK.
  for (int id = kCompressorCount + 1; id <= kLastCompressorId; ++id) t[id] = id;
  printTotals(allOut, t, options, false);
  // The expected text runs on to the bottom corner, which proves that no third row follows.
  EXPECT_NE(all.written().find(fromScreen(
                "│  SCRNCH   ICE      OPTLINK  EXEPACK  UPX      aPACK    WWPACK   PRO-PACK    │\n"
                "│  0        0        2        -1       13       14       15       16          │\n"
                "└")),
            std::string::npos)
      << all.written();

  // A chosen letter names one of the twelve; the packers beyond them still
  // have their cells.
  VirtualPlatform chosen;
  ListingStream chosenOut{chosen};
  // The tally keeps the counts set above, so the letter is the one thing that differs from the run
  // before.
  options.compressorLetter = 'P';
  printTotals(chosenOut, t, options, false);
  EXPECT_NE(chosen.written().find("Files compressed by PKLITE = "), std::string::npos);
  EXPECT_NE(chosen.written().find("UPX"), std::string::npos);
}

TEST_F(TotalsTest, ChosenCompressorWindowsMisnamedAndClusterLines) {
  Tally t = exampleTally();
  // The shown count differs from the total of 18, so a headline that mixed up the two would fail.
  t[tally::compressedShown] = 12;
  t[tally::windowsFiles] = 1;
  t[tally::notComFiles] = 1;
  t[tally::notComShown] = 1;
  options.compressorLetter = 'P';
  // Mode A lists every file, yet the letter still brings the "Files compressed by" headline.
  options.mode = 'A';  // the headline form follows the letter alone
  options.verbose = true;
  options.clusterSize = 2048;
  printTotals(out, t, options, false);

  const std::string headline =
      wideBox("Files compressed by PKLITE = 12; Total compressed files = 18");
  const std::string windows =
      wideBox("No. of WINDOWS files (\xB1) = 1; No. of apparent overlay files (\xF0) = 0");
  // A misnamed file widens its box even without full-width boxes.
  const std::string misnamed = wideBox(
      "Non .COM files = 1; shown = 1; Non .EXE files = 0; shown = 0; Total = 1");
  const std::string cluster =
      wideBox("% value is the compression required to save 1 more cluster (2,048 bytes)");
  EXPECT_EQ(platform.written(), "\r\n" + headline + kExampleTable + windows + misnamed + cluster);

  std::vector<Event> expected = beepAt(2 + headline.size());
  // The second beep follows the misnamed box, so its offset is the sum of all that was written up
  // to there. The Windows and cluster boxes add no beep.
  for (const Event& e : beepAt(2 + headline.size() + kExampleTable.size() + windows.size() +
                               misnamed.size())) {
    expected.push_back(e);
  }
  EXPECT_EQ(platform.console(), expected);
}

// One count above zero is enough for the line, and the other is then shown as 0.
TEST_F(TotalsTest, OverlayAloneShowsTheWindowsLine) {
  Tally t;
  t[tally::overlayFiles] = 3;
  printTotals(out, t, options, false);
  EXPECT_NE(platform.written().find(
                wideBox("No. of WINDOWS files (\xB1) = 0; No. of apparent overlay files (\xF0) = 3")),
            std::string::npos);
}

TEST_F(TotalsTest, MisnamedModeBoxIsNarrowUnlessFullWidthIsOn) {
  // In this mode the misnamed box appears even when its counts are zero.
  options.mode = 'M';
  // The text has 71 characters: the narrow box gets a border of 73, while the wide one pads the
  // text with four blanks to fit its 77.
  const std::string text = "Non .COM files = 0; shown = 0; Non .EXE files = 0; shown = 0; Total = 0";
  for (bool wide : {false, true}) {
    VirtualPlatform p;
    ListingStream stream{p};
    // The width is taken from the last argument here; the options stay the same in both rounds.
    printTotals(stream, Tally{}, options, wide);
    const std::string bytes = p.written();
    const std::string box = wide ? wideBox(text) : narrowBox(text);
    ASSERT_GE(bytes.size(), box.size());
    EXPECT_EQ(bytes.substr(bytes.size() - box.size()), box) << wide;
    // Headline and misnamed line beep.
    EXPECT_EQ(p.console().size(), 6u);
    EXPECT_EQ(p.console().back().outputOffset, bytes.size());
  }
}

TEST_F(TotalsTest, MisnamedFilesWidenTheBoxAndAreCountedInFull) {
  Tally t;
  t[tally::notComFiles] = 40000;
  // Adding 40,000 to the largest 32-bit signed value gives 2,147,523,647, so the sum needs a wider
  // type. It counts the files found, not the 5 shown.
  t[tally::notExeFiles] = 2147483647;
  t[tally::notExeShown] = 5;
  printTotals(out, t, options, false);
  // Past 75 characters the right side moves beyond the border corners.
  const std::string text =
      "Non .COM files = 40,000; shown = 0; Non .EXE files = 2,147,483,647; shown = 5; "
      "Total = 2,147,523,647";
  const std::string bytes = platform.written();
  const std::string box = top(77) + S + " " + text + " " + S + "\r\n" + bottom(77);
  ASSERT_GE(bytes.size(), box.size());
  EXPECT_EQ(bytes.substr(bytes.size() - box.size()), box);
}

TEST_F(TotalsTest, LargeCountsPrintInFullAndStayApart) {
  Tally t;
  t[tally::compressedTotal] = 40000;
  t[tally::perCompressor(0)] = 2147483647;
  t[tally::perCompressor(1)] = 123456789;
  t[tally::perCompressor(2)] = 12345678;
  // One past the largest signed 16-bit value, in the first cell of the second row.
  t[tally::perCompressor(9)] = 32768;
  printTotals(out, t, options, false);
  const std::string bytes = platform.written();
  const std::string headline =
      "Compressed files = 40,000; Uncompressed files = 2,147,483,647; Total = 2,147,523,647";
  // The pieces are the line break, the top border, the text line and the bottom border. The
  // headline has 84 characters, and with sides, blanks and CR LF its line takes 90 bytes.
  EXPECT_EQ(bytes.substr(0, 2 + 81 + 90 + 81),
            "\r\n" + top(77) + S + " " + headline + " " + S + "\r\n" + bottom(77));
  // Counts wider than a cell keep one space after them; the right side follows.
  EXPECT_NE(bytes.find(S + "  123,456,789 12,345,678 0        0        0        0        0        0        " +
                       S + "\r\n"),
            std::string::npos);
  // This row still fits: two blanks, three cells of nine and the last 0 make 30, and 47 blanks
  // fill the 77. EXEPACK shows 0 here because its slot was not set to -1.
  EXPECT_NE(bytes.find(S + "  32,768   0        0        0" + spaces(47) + S + "\r\n"),
            std::string::npos);
}

// Mode M, the verbose flag, a misnamed file and an overdue page would each add output in a normal
// run. With redirect on, bytes, beeps, prompt and row count must all stay untouched.
TEST_F(TotalsTest, RedirectWritesNothing) {
  options.redirect = true;
  options.mode = 'M';
  options.verbose = true;
  out.pausePerPage = true;
  out.pageLineCount = 30;
  Tally t = exampleTally();
  t[tally::notComFiles] = 1;
  printTotals(out, t, options, true);
  EXPECT_EQ(platform.written(), "");
  EXPECT_TRUE(platform.console().empty());
  EXPECT_EQ(out.pageLineCount, 30);
}

TEST_F(TotalsTest, ReportStartsOnFreshPageWhen12RowsAreInUse) {
  out.pausePerPage = true;
  // One row below the count that brings the prompt, so the report continues on the current page
  // and the first console action is the beep.
  out.pageLineCount = 11;
  printTotals(out, exampleTally(), options, false);
  EXPECT_EQ(platform.written().substr(0, 2), "\r\n");
  EXPECT_EQ(platform.console().front().action, "sound 560");
  EXPECT_EQ(out.pageLineCount, 15);  // the report's first line and the headline box

  VirtualPlatform p;
  ListingStream stream{p};
  stream.pausePerPage = true;
  // At 12 the prompt comes first, and the report still writes its own empty line after it.
  stream.pageLineCount = 12;
  printTotals(stream, exampleTally(), options, false);
  const std::string prompt = "\r\n(press any key to continue)";
  const std::string headline =
      wideBox("Compressed files = 18; Uncompressed files = 7; Total = 25");
  EXPECT_EQ(p.written(), prompt + "\r\n" + headline + kExampleTable);
  std::vector<Event> expected = {
      {"cursor 1,24", 0}, {"key", prompt.size()}, {"clear", prompt.size()}};
  // The beep lies later than in a run without paging by the length of the prompt.
  for (const Event& e : beepAt(prompt.size() + 2 + headline.size())) expected.push_back(e);
  EXPECT_EQ(p.console(), expected);
  // The new page counts the empty line and the three rows of the headline box, 1 + 3 = 4; the
  // table's rows leave the count as it is.
  EXPECT_EQ(stream.pageLineCount, 4);
}

}  // namespace
}  // namespace paksniff
