// The built binary with --deep over a tree of packers beyond the twelve and
// of DOS extenders: each named in the listing as the twelve are, counted as
// compressed, with its own cell in the totals table; /C alone chooses them,
// /U and /C with a letter do not; --json names the packer and the extender.
// Without --deep the listing and the records are the DOS program's.
#include <gtest/gtest.h>

#include "fixtures/program_files.h"
#include "support/run_process.h"
#include "support/stub_fixtures.h"
#include "support/temp_tree.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;
namespace fx = fixtures;

// UPX's DOS EXE stub and aPACK's COM stub as the sample files hold them
// ("??": bytes that differ between packed programs).
constexpr const char* kUpxExe =
    "B9 ?? ?? BE ?? ?? 89 F7 1E A9 B5 80 8C C8 05 05 00 8E D8 05 ?? ?? 8E C0 FD F3 A5 FC 2E 80 "
    "6C 12 10 73 E7 92 AF AD 0E 0E";
constexpr const char* kApackCom =
    "BE 0D 01 BF ?? ?? 8B CF FC 57 F3 A4 C3 BF 00 01 57 57 BE ?? ?? B2 80 BD ?? ?? 50 A4 FF D5 "
    "73 FB FF D5 41 73 12 FF D5 BB 10 00 72 44 FF D5 12 DB 73 FA 75 2A 93 EB 2B B7 01 FF D5 12 "
    "FF 72 4C FF D5 72 F6 FF D5 13 C9 FF D5 72 F8 80 EF 03 72 0C";

ProcessResult runIn(const std::string& cwd, const std::vector<std::string>& args) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.cwd = cwd;
  setup.newSession = true;
  setup.guardSeconds = 30;
  // The listing as host text: UTF-8, LF.
  setup.setEnv = {{"LC_ALL", "C.UTF-8"}};
  return runProcess(setup);
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DeepBeyond : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.file("APACK.COM", fx::comWithCode(fx::stubBytes(kApackCom), 900));
    tree_.file("UPX.EXE", fx::exeWithCode(fx::stubBytes(kUpxExe), 0x20, 0, 3000));
    tree_.file("UPX2.EXE", fx::exeWithCode(fx::stubBytes(kUpxExe), 0x20, 0, 3100));
    tree_.file("LZ.EXE", fx::signatureFile(2));  // "LZ91" at 0x1C, 2048 bytes
    tree_.file("PMODEW.EXE",
               fx::withBytes(fx::plainExe(1500), 0x55, "PMODE/W v1.33 DOS extender - Copyright"));
    tree_.file("PLAIN.EXE", fx::plainExe(1200));
  }
  TempTree tree_{"PB"};
};

TEST_F(DeepBeyond, NamedCountedAndGivenTheirCells) {
  ProcessResult r = runIn(tree_.root(), {"--deep"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "APACK.COM            900  *aPACK v. 0.98-0.99\n")) << r.out;
  EXPECT_TRUE(has(r.out, "UPX.EXE            3,000  *UPX v. 0.82    \n")) << r.out;
  EXPECT_TRUE(has(r.out, "PMODEW.EXE         1,500   -              \n")) << r.out;
  EXPECT_TRUE(has(r.out, "Compressed files = 4; Uncompressed files = 2; Total = 6")) << r.out;
  EXPECT_TRUE(has(r.out,
                  "│  SCRNCH   ICE      OPTLINK  EXEPACK  UPX      aPACK                         │\n"
                  "│  0        0        0        0        2        1                             │\n"
                  "└"))
      << r.out;
}

TEST_F(DeepBeyond, WithoutDeepTheDosProgramsListing) {
  ProcessResult r = runIn(tree_.root(), {});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_TRUE(has(r.out, "APACK.COM            900   -              \n")) << r.out;
  EXPECT_TRUE(has(r.out, "UPX.EXE            3,000   -              \n")) << r.out;
  EXPECT_TRUE(has(r.out, "Compressed files = 1; Uncompressed files = 5; Total = 6")) << r.out;
  EXPECT_TRUE(has(r.out,
                  "│  SCRNCH   ICE      OPTLINK  EXEPACK                                         │\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "UPX  ")) << r.out;
}

// /C alone takes every compressed file, /U none of the packers beyond the
// twelve, /C with a letter one of the twelve only.
TEST_F(DeepBeyond, FiltersChooseAsForTheTwelve) {
  struct Case {
    const char* option;
    bool upx, lzexe, plain;
  };
  const Case cases[] = {
      {"/C", true, true, false},
      {"/U", false, false, true},
      {"/CL", false, true, false},
      {"/CU", false, false, false},  // U: EXECUTRIX, not UPX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ProcessResult r = runIn(tree_.root(), {"--deep", "*.EXE", c.option});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(has(r.out, "UPX.EXE "), c.upx) << r.out;
    EXPECT_EQ(has(r.out, "LZ.EXE "), c.lzexe) << r.out;
    EXPECT_EQ(has(r.out, "PLAIN.EXE "), c.plain) << r.out;
  }
}

TEST_F(DeepBeyond, RecordsNameThePackerAndTheExtender) {
  ProcessResult r = runIn(tree_.root(), {"--deep", "--json"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_TRUE(has(r.out, "\"compressor\":\"UPX\",\"version\":\"0.82\",\"pklite_extra\":null,"
                         "\"pklite_large\":null,\"windows\":false,\"overlay\":false,"
                         "\"misnamed\":null,\"evidence\":\"code\",\"extender\":null,"
                         "\"extender_version\":null}\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\"compressor\":null,\"version\":null,\"pklite_extra\":null,"
                         "\"pklite_large\":null,\"windows\":false,\"overlay\":false,"
                         "\"misnamed\":null,\"evidence\":null,\"extender\":\"PMODE/W\","
                         "\"extender_version\":\"1.33\"}\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\"EXEPACK\":0,\"UPX\":2,\"aPACK\":1,\"WWPACK\":0,\"PRO-PACK\":0}"))
      << r.out;
  EXPECT_TRUE(has(r.out, "\"compressed_total\":4,")) << r.out;

  // Without --deep the records have no field of its own.
  ProcessResult plain = runIn(tree_.root(), {"--json"});
  ASSERT_TRUE(plain.exited) << plain.err;
  EXPECT_FALSE(has(plain.out, "extender")) << plain.out;
  EXPECT_FALSE(has(plain.out, "\"UPX\":")) << plain.out;
  EXPECT_TRUE(has(plain.out, "\"EXEPACK\":0},")) << plain.out;
}

}  // namespace
}  // namespace paksniff::e2e
