// The built binary with --deep over a small tree: files only their entry
// code identifies are listed, counted and chosen by /C as that compressor,
// with the code mark in the label's second column; an EXEPACK text that is
// mere data is no EXEPACK; without --deep the listing is the DOS program's.
#include <gtest/gtest.h>

#include "e2e/collection.h"
#include "support/run_process.h"
#include "support/stub_fixtures.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;
namespace fx = fixtures;

// The entry code of LZEXE 0.91 and of the PKLITE 1.14 COM stub, as the
// sample files hold it ("??": bytes that differ between packed programs).
constexpr const char* kLzexe091 =
    "06 0E 1F 8B 0E 0C 00 8B F1 4E 89 F7 8C DB 03 1E 0A 00 8E C3 FD F3 A4 53 B8 2B 00 50 CB "
    "2E 8B 2E 08 00 8C DA 89 E8 3D 00 10 76 03 B8 00 10 29 C5 29 C2 29 C3 8E DA 8E C3 B1 03 "
    "D3 E0 89 C1 D1 E0";
constexpr const char* kPkliteCom114 =
    "B8 ?? ?? BA ?? ?? 3B C4 73 69 8B C4 2D 44 03 90 25 F0 FF 8B F8 B9 A2 00 90 BE 7E 01 FC "
    "F3 A5 8B D8 B1 04 D3 EB 8C D9 03 D9 53 33 DB 53 CB";

struct DeepTree {
  std::vector<Program> com, exe;  // in listing order (by size)
  std::vector<Program> comDeep, exeDeep;
};

Program program(const char* name, std::string bytes, const char* label) {
  return {name, name, std::move(bytes), label, 0};
}

DeepTree deepTree() {
  std::string pkCom = fx::withWord(fx::comWithCode(fx::stubBytes(kPkliteCom114), 700), 0x2E,
                                   0x010E);
  std::string lzExe = fx::exeWithCode(fx::stubBytes(kLzexe091), 0x100, 0, 1500);
  std::string lzMarked = fx::signatureFile(2);  // "LZ91" at 0x1C, 2048 bytes
  std::string dataText = fx::exepackFile(3000);  // the EXEPACK trailer, no EXEPACK header
  const char* none = "  -              ";
  DeepTree t;
  t.com = {program("PLAIN.COM", fx::plainCom(300), none), program("PK.COM", pkCom, none)};
  t.exe = {program("LZ.EXE", lzExe, none), program("MARKED.EXE", lzMarked, "  LZEXE v. 0.91  "),
           program("TEXT.EXE", dataText, "  EXEPACK       ")};
  t.comDeep = {t.com[0], program("PK.COM", pkCom, " *PKLITE v. 1.14")};
  t.exeDeep = {program("LZ.EXE", lzExe, " *LZEXE v. 0.91  "), t.exe[1],
               program("TEXT.EXE", dataText, none)};
  return t;
}

ProcessResult runIn(const std::string& cwd, const std::vector<std::string>& args) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.cwd = cwd;
  setup.newSession = true;
  setup.guardSeconds = 30;
  return runProcess(setup);
}

class DeepRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* group : {&t_.com, &t_.exe}) {
      for (const Program& p : *group) tree_.file(p.hostPath, p.bytes);
    }
  }
  std::string listing(const std::vector<Program>& com, const std::vector<Program>& exe,
                      const Totals& t) {
    return box("All files matching *.COM in " + tree_.dosRoot()) + lines(com) +
           box("All files matching *.EXE in " + tree_.dosRoot()) + lines(exe) + totals(t);
  }
  DeepTree t_ = deepTree();
  TempTree tree_{"PD"};
};

TEST_F(DeepRun, CodeFindingsListedCountedAndMarked) {
  ProcessResult r = runIn(tree_.root(), {"--deep"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0);
  Totals t{.compressed = 3, .uncompressed = 2, .total = 5};  // PK.COM, LZ.EXE, MARKED.EXE
  t.table[kLzexe] = 2;
  t.table[kPklite] = 1;
  EXPECT_EQ(r.out, listing(t_.comDeep, t_.exeDeep, t));
}

TEST_F(DeepRun, WithoutDeepTheListingIsTheMarksAlone) {
  ProcessResult r = runIn(tree_.root(), {});
  ASSERT_TRUE(r.exited) << r.err;
  Totals t{.compressed = 2, .uncompressed = 3, .total = 5};  // MARKED.EXE, TEXT.EXE
  t.table[kLzexe] = 1;
  t.table[kExepack] = 1;
  EXPECT_EQ(r.out, listing(t_.com, t_.exe, t));
}

// /CL chooses the LZEXE files, the one found by its code among them.
TEST_F(DeepRun, CompressorLetterChoosesCodeFindings) {
  ProcessResult r = runIn(tree_.root(), {"*.EXE", "/CL", "--deep"});
  ASSERT_TRUE(r.exited) << r.err;
  std::vector<Program> shown = {t_.exeDeep[0], t_.exeDeep[1]};
  Totals t{.compressed = 2, .chosen = kLzexe, .chosenShown = 2};
  t.table[kLzexe] = 2;
  EXPECT_EQ(r.out, box("Compressed *.EXE Files in " + tree_.dosRoot()) + lines(shown) +
                       totals(t));
}

}  // namespace
}  // namespace paksniff::e2e
