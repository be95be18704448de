/*
 * Builds PKLITE files from a flags byte and a minor number, classifies them in memory and compares
 * the label with the version text expected. It covers both places the signature can stand and
 * which one wins.
 */
#include <gtest/gtest.h>

#include "classify_harness.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
namespace fx = fixtures;

TEST(PkliteVersion, TextFromTheVersionWord) {
  struct Case {
    uint8_t flags;
    uint8_t minor;
    const char* appended;
  };
  // The low four bits of the flags are the major number, 0x10 adds X, 0x20 adds L and the top two
  // bits change nothing: 0xF1 with 15 gives 1.15XL. The minor number is padded to two digits, so 3
  // gives 03.
  const Case cases[] = {
      {0x01, 15, "1.15"},  {0x11, 14, "1.14X"}, {0x31, 15, "1.15XL"}, {0x21, 3, "1.03L"},
      {0x01, 0, "1.00"},   {0xC1, 15, "1.15"},  {0xF1, 15, "1.15XL"}, {0x0C, 200, "12.200"},
      {0x00, 255, "0.255"}, {0x3F, 99, "15.99XL"},
  };
  for (const Case& c : cases) {
    for (bool second : {false, true}) {
      SCOPED_TRACE(std::string(c.appended) + (second ? " at 0x2E" : " at 0x1E"));
      auto r = classifyBytes("P.EXE", fx::pkliteFile(c.flags, c.minor, second));
      EXPECT_EQ(r.verdict.compId, 2);
      EXPECT_EQ(r.verdict.variant, second ? 2 : 1);
      EXPECT_EQ(r.verdict.label, std::string("  PKLITE v. ") + c.appended);
    }
  }
}

// With "PK" at both places the version comes from 0x1C and 0x1D.
TEST(PkliteVersion, FirstRowWinsForTheVersionToo) {
  std::string bytes = fx::withBytes(fx::pkliteFile(0x01, 15), 0x2C, "\x03\x32PK");
  EXPECT_EQ(classifyBytes("P.EXE", bytes).verdict.label, "  PKLITE v. 1.15");
  // The word 0F 01 at 0x1C would read as 1.15, but the label follows the word at 0x2C.
  std::string second = fx::withBytes(fx::pkliteFile(0x32, 3, true), 0x1C, "\x0F\x01");
  EXPECT_EQ(classifyBytes("P.EXE", second).verdict.label, "  PKLITE v. 2.03XL");
}

}  // namespace
}  // namespace paksniff
