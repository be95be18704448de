#include <gtest/gtest.h>

#include "classify_harness.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using detecttest::withAndWithoutExepackTesting;
namespace fx = fixtures;

constexpr char kOverlay = static_cast<char>(0xF0);
constexpr char kWindows = static_cast<char>(0xB1);

// An EXE of `size` bytes declaring `pageCount` pages and `lastPageBytes`,
// with `newHeader` at 0x3C and `mark` written at `markOffset`.
std::string exe(size_t size, uint16_t pageCount, uint16_t lastPageBytes, uint32_t newHeader = 0,
                size_t markOffset = 0, std::string_view mark = {}) {
  std::string bytes = fx::plainExe(size);
  bytes = fx::withWord(bytes, 0x02, lastPageBytes);
  bytes = fx::withWord(bytes, 0x04, pageCount);
  bytes = fx::withLong(bytes, 0x3C, newHeader);
  if (!mark.empty()) bytes = fx::withBytes(bytes, markOffset, mark);
  return bytes.substr(0, size);
}

TEST(OverlayAndWindows, MarksAndCounters) {
  struct Case {
    const char* what;
    std::string bytes;
    char mark;  // the label's first character
    int overlays;
    int windows;
  };
  const Case cases[] = {
      {"600 bytes, 2 pages, 88 in the last", exe(600, 2, 88), ' ', 0, 0},
      {"600 bytes, 2 full pages", exe(600, 2, 0), kOverlay, 1, 0},
      {"1024 bytes, 2 full pages", exe(1024, 2, 0), ' ', 0, 0},
      {"file 2 bytes short of its header", exe(1022, 2, 0), kOverlay, 1, 0},
      {"last page count above 512", exe(600, 1, 600), ' ', 0, 0},
      {"no pages, partial last page", exe(600, 0, 88), kOverlay, 1, 0},
      {"NE, declared smaller", exe(2000, 2, 0, 0x80, 0x80, "NE"), kWindows, 0, 1},
      {"NE, matching sizes", exe(1024, 2, 0, 0x80, 0x80, "NE"), kWindows, 0, 1},
      {"NE past the header block", exe(5000, 10, 392, 4000, 4000, "NE"), kWindows, 0, 1},
      {"NE in the last two bytes", exe(1024, 2, 0, 1022, 1022, "NE"), kWindows, 0, 1},
      {"N in the last byte", exe(1024, 2, 0, 1023, 1023, "N"), ' ', 0, 0},
      {"offset at the end", exe(1024, 2, 0, 1024), ' ', 0, 0},
      {"offset past the end", exe(1000, 1, 0, 5000), kOverlay, 1, 0},
      {"negative offset", exe(1024, 2, 0, 0xFFFFFFFE), ' ', 0, 0},
      {"lower-case ne", exe(1024, 2, 0, 0x80, 0x80, "ne"), ' ', 0, 0},
      {"EN swapped", exe(1024, 2, 0, 0x80, 0x80, "EN"), ' ', 0, 0},
  };
  // The new header comes from the EXEPACK window when that was read, else
  // from the file.
  withAndWithoutExepackTesting([&](const Options& options, const std::string& note) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + note);
      auto r = classifyBytes("F.EXE", c.bytes, options);
      EXPECT_EQ(r.verdict.label, c.mark + std::string(" -              "));
      EXPECT_EQ(r.tally[tally::overlayFiles], c.overlays);
      EXPECT_EQ(r.tally[tally::windowsFiles], c.windows);
    }
  });
}

// The mark goes on whatever label the file has by then.
TEST(OverlayAndWindows, MarkReplacesOnlyTheFirstCharacter) {
  auto lz = classifyBytes("F.COM", fx::signatureFile(2) + "extra");
  EXPECT_EQ(lz.verdict.label, kOverlay + std::string(" LZEXE v. 0.91    Not .COM"));
  // NE appended past the declared size: WINDOWS, not overlay.
  auto pk = classifyBytes("F.EXE", fx::withLong(fx::pkliteFile(0x31, 15), 0x3C, 2048) + "NE");
  EXPECT_EQ(pk.verdict.label, kWindows + std::string(" PKLITE v. 1.15XL"));
  EXPECT_EQ(pk.tally[tally::overlayFiles], 0);
  EXPECT_EQ(pk.tally[tally::windowsFiles], 1);
}

// Files too short to hold a field get no test that needs it: the overlay
// test needs the words at 2 and 4, the WINDOWS test the offset at 0x3C.
TEST(OverlayAndWindows, ShortFilesAreNotJudgedByBytesTheyLack) {
  struct Case {
    std::string bytes;
    char mark;
  };
  const Case cases[] = {
      {"MZ", ' '},
      {std::string("MZ\x10\x00", 4), ' '},          // page count missing
      {std::string("MZ\x10\x00\x01", 5), ' '},
      {std::string("MZ\x06\x00\x01\x00", 6), ' '},  // declares its 6 bytes
      {std::string("MZ\x10\x00\x01\x00", 6), kOverlay},
      {exe(63, 1, 63), ' '},                        // no room for the new header offset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    auto r = classifyBytes("F.EXE", c.bytes);
    EXPECT_EQ(r.verdict.label[0], c.mark);
    EXPECT_EQ(r.tally[tally::overlayFiles], c.mark == kOverlay ? 1 : 0);
    EXPECT_EQ(r.tally[tally::windowsFiles], 0);
  }
}

// 64 bytes are enough for the WINDOWS test.
TEST(OverlayAndWindows, SixtyFourByteWindowsFile) {
  auto r = classifyBytes("F.EXE", exe(64, 1, 64, 0x20, 0x20, "NE"));
  EXPECT_EQ(r.verdict.label[0], kWindows);
  EXPECT_EQ(r.tally[tally::windowsFiles], 1);
}

}  // namespace
}  // namespace paksniff
