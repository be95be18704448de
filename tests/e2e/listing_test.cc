// Whole runs of the built binary over a real directory tree: each command
// line's complete standard output, byte for byte, and its exit status, with
// standard output a pipe and no controlling terminal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "e2e/collection.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;

ProcessResult runIn(const std::string& cwd, const std::vector<std::string>& args,
                    bool asNobody = false) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", "UTC"}};
  setup.newSession = true;
  setup.asNobody = asNobody;
  setup.guardSeconds = 30;
  return runProcess(setup);
}

// What a run shows and counts, given the tree it ran over.
struct World {
  const Collection& c;
  std::string root;  // the tree's DOS path, with its final '\'
  int64_t cluster;
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the tree's host path
  bool fromRoot;                  // run in "/" instead of the tree
  std::function<std::string(const World&)> expected;
  const char* err = "";  // standard error
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string header(const std::string& text, bool wide = false) { return box(text, wide); }

std::string allFiles(const World& w, const Collection& c) {
  return header("All files matching *.COM in " + w.root) + lines(c.rootCom) +
         header("All files matching *.EXE in " + w.root) + lines(c.rootExe) +
         totals(rootTotals());
}

std::string verbose(const World& w) {
  auto verboseLines = [&](const std::vector<Program>& files) {
    std::string s;
    for (const Program& p : files) s += verboseLine(p.dosName, p.size(), p.label, p.mtime, w.cluster);
    return s;
  };
  Totals t = rootTotals();
  t.clusterBox = true;
  t.clusterBytes = w.cluster;
  return header("All files matching *.COM in " + w.root) + verboseLines(w.c.rootCom) +
         header("All files matching *.EXE in " + w.root) + verboseLines(w.c.rootExe) + totals(t);
}

// Breadth-first: the tree, LONGDI~1 and SUB (the hidden .git is not walked),
// then SUB\NESTED; a pass without files shows nothing.
std::string loop(const World& w) {
  const Collection& c = w.c;
  return header("Searching subdirectories from " + w.root, true) +
         header("All files matching *.COM in " + w.root, true) + lines(c.rootCom) +
         header("All files matching *.EXE in " + w.root, true) + lines(c.rootExe) +
         header("All files matching *.COM in " + w.root + "LONGDI~1\\", true) +
         lines(c.longDirCom) +
         header("All files matching *.EXE in " + w.root + "SUB\\", true) + lines(c.subExe) +
         header("All files matching *.COM in " + w.root + "SUB\\NESTED\\", true) +
         lines(c.nestedCom) + totals(treeTotals());
}

std::string loopRedirect(const World& w) {
  const Collection& c = w.c;
  std::string s;
  for (const Program& p : join({c.rootCom, c.rootExe, c.longDirCom, c.subExe, c.nestedCom})) {
    s += redirectLine("BEFORE", p.dosName, "AFTER TEXT");
  }
  return s;
}

std::string misnamed(const World& w) {
  const Collection& c = w.c;
  const Program& isExe = c.rootCom[4];
  const Program& isCom = c.rootExe[0];
  EXPECT_EQ(isExe.dosName, "ISEXE.COM");
  EXPECT_EQ(isCom.dosName, "ISCOM.EXE");
  // Both shown, so the totals are the plain run's.
  return header("Misnamed .COM files in " + w.root) + lines({isExe}) +
         header("Misnamed .EXE files in " + w.root) + lines({isCom}) + totals(rootTotals());
}

// /C with a letter: only that compressor's files, here one of each; a pass
// with none of them shows no header and, its list not being empty, no notice
// either. The misnamed files, uncompressed, are not shown.
std::string oneCompressor(const World& w, const std::string& dosName, Compressor chosen) {
  const Collection& c = w.c;
  std::vector<Program> shown;
  for (const Program& p : c.rootExe) {
    if (p.dosName == dosName) shown.push_back(p);
  }
  EXPECT_EQ(shown.size(), 1u);
  Totals t = rootTotals();
  t.uncompressed = t.total = 0;  // not in the box of /C
  t.chosen = chosen;
  t.chosenShown = 1;
  t.notComShown = t.notExeShown = 0;
  return header("Compressed *.EXE Files in " + w.root) + lines(shown) + totals(t);
}

// The root's files of these names, in this order.
std::vector<Program> named(const World& w, const std::vector<std::string>& names) {
  std::vector<Program> picked;
  for (const std::string& name : names) {
    for (const Program& p : join({w.c.rootCom, w.c.rootExe})) {
      if (p.dosName == name) picked.push_back(p);
    }
  }
  EXPECT_EQ(picked.size(), names.size());
  return picked;
}

// /U1: every uncompressed file is shown and counted, but only those above
// 1,024 bytes get a line; the COM pass prints none, so it has no header.
std::string uncompressedAbove1k(const World& w) {
  return header("Uncompressed *.EXE Files in " + w.root) +
         lines(named(w, {"OVERLAY.EXE", "PLAIN.EXE", "LARGE.EXE"})) + totals(rootTotals());
}

std::string totalsOnly(const World&) { return totals(rootTotals()); }

// /E: the EXEPACK file is an uncompressed one and the EXEPACK count is -1.
std::string noExepack(const World& w) {
  Collection c = w.c;
  for (Program& p : c.rootExe) {
    if (p.dosName != "EXEPACK.EXE") continue;
    p.label = kNone;
  }
  Totals t = rootTotals();
  t.compressed = 5;
  t.uncompressed = 13;
  t.table[kExepack] = -1;
  return header("All files matching *.COM in " + w.root) + lines(c.rootCom) +
         header("All files matching *.EXE in " + w.root) + lines(c.rootExe) + totals(t);
}

// /N: names as unsigned bytes, so PROG.EXE ('.') comes before PROG~1.EXE ('~').
std::string byName(const World& w) {
  auto pick = [](const std::vector<Program>& files, std::vector<std::string> order) {
    std::vector<Program> sorted;
    for (const std::string& name : order) {
      for (const Program& p : files) {
        if (p.dosName == name) sorted.push_back(p);
      }
    }
    EXPECT_EQ(sorted.size(), files.size());
    return sorted;
  };
  std::vector<Program> com =
      pick(w.c.rootCom, {"COMMAN~1.COM", "HIDDEN~1.COM", "ICE.COM", "ISEXE.COM", "PLAIN.COM",
                         "RDONLY.COM", "SHRINK.COM"});
  std::vector<Program> exe =
      pick(w.c.rootExe, {"EXEPACK.EXE", "ISCOM.EXE", "LARGE.EXE", "LZ091.EXE", "OPTLINK.EXE",
                         "OVERLAY.EXE", "PKL115XL.EXE", "PLAIN.EXE", "PROG.EXE", "PROG~1.EXE",
                         "WINDOWS.EXE"});
  Collection sorted = w.c;
  sorted.rootCom = com;
  sorted.rootExe = exe;
  return allFiles(w, sorted);
}

// A host directory path: one directory, whose COM pass finds nothing.
std::string absoluteDirectory(const World& w) {
  std::string sub = w.root + "SUB\\";
  return header("No files matching *.COM in " + sub) +
         header("All files matching *.EXE in " + sub) + lines(w.c.subExe) +
         totals(subTotals());
}

// A host path ending in a wildcard (typed in lower case): one pass with that
// pattern; the alias PROG~1.EXE matches it as well.
std::string wildcard(const World& w) {
  Totals t{.compressed = 1, .uncompressed = 3, .total = 4};
  t.table[kPklite] = 1;
  return header("All files matching P*.EXE in " + w.root) +
         lines(named(w, {"PROG.EXE", "PROG~1.EXE", "PLAIN.EXE", "PKL115XL.EXE"})) + totals(t);
}

// /P with no terminal: the prompt goes to standard output with the rest and
// the key wait returns at once. Rows in use: 1 at start, 4 after the first
// box, 11 after the seven COM lines, 14 after the second box; the page is
// full (23) after nine EXE lines, so the prompt (on a row of its own, with
// no line end) comes before the tenth. The totals start on the new page,
// which has room for them.
std::string paused(const World& w) {
  const Collection& c = w.c;
  std::vector<Program> firstPage(c.rootExe.begin(), c.rootExe.begin() + 9);
  std::vector<Program> secondPage(c.rootExe.begin() + 9, c.rootExe.end());
  return header("All files matching *.COM in " + w.root) + lines(c.rootCom) +
         header("All files matching *.EXE in " + w.root) + lines(firstPage) + kCrLf +
         "(press any key to continue)" + lines(secondPage) + totals(rootTotals());
}

const Case kCases[] = {
    {"NoArguments", {}, false, [](const World& w) { return allFiles(w, w.c); }},
    {"Verbose", {"/V"}, false, verbose},
    {"Subdirectories", {"/L"}, false, loop},
    {"SubdirectoriesRedirected", {"/L", "/R", "'before'", "after text"}, false, loopRedirect},
    {"Misnamed", {"/M"}, false, misnamed},
    {"PkliteOnly", {"/CP"}, false,
     [](const World& w) { return oneCompressor(w, "PKL115XL.EXE", kPklite); }},
    {"ExepackOnly", {"/CE"}, false,
     [](const World& w) { return oneCompressor(w, "EXEPACK.EXE", kExepack); }},
    {"UncompressedAbove1K", {"/U1"}, false, uncompressedAbove1k},
    {"TotalsOnly", {"/X"}, false, totalsOnly},
    {"PausedWithoutTerminal", {"/P"}, false, paused},
    {"ExepackTestingOff", {"/E"}, false, noExepack},
    {"ByName", {"/n"}, false, byName},
    {"AbsoluteHostPath", {"@/SUB/"}, true, absoluteDirectory},
    {"WildcardHostPath", {"@/p*.exe"}, true, wildcard},
    {"HelpRequest", {"?"}, false, [](const World&) { return usageScreen(); }},
    {"UnknownOption", {"*.COM", "/Q"}, false, [](const World&) { return usageScreen(); },
     "paksniff: unknown option /Q\n"},
    {"UnclosedQuote", {"/X", "'abc"}, false,
     [](const World&) { return errorReport("No closing quote mark found"); }},
};

class CommandLine : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    tree_ = std::make_unique<TempTree>("PE");
    collection_ = std::make_unique<Collection>(collection());
    writeCollection(*collection_, *tree_);
  }
  static void TearDownTestSuite() {
    tree_.reset();
    collection_.reset();
  }
  static std::unique_ptr<TempTree> tree_;
  static std::unique_ptr<Collection> collection_;
};
std::unique_ptr<TempTree> CommandLine::tree_;
std::unique_ptr<Collection> CommandLine::collection_;

TEST_P(CommandLine, WholeOutputAndStatus) {
  const Case& c = GetParam();
  std::vector<std::string> args;
  for (std::string a : c.args) {
    if (a.rfind("@", 0) == 0) a = tree_->root() + a.substr(1);
    args.push_back(a);
  }
  ProcessResult r = runIn(c.fromRoot ? "/" : tree_->root(), args);
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.hung);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, 0);
  World w{*collection_, tree_->dosRoot(), tree_->clusterSize()};
  EXPECT_EQ(r.out, c.expected(w));
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Runs, CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A listed file that cannot be opened ends the run after the lines written
// so far, with the error box and no totals. Root opens every file, so the
// run drops to an unprivileged user over a file of mode 0000.
TEST(UnopenableFile, StopsWithErrorBox) {
  if (!support::canDropPrivileges()) {
    GTEST_SKIP() << "needs root to run the program as another user";
  }
  TempTree tree("PU");
  tree.file("OK.COM", paksniff::fixtures::plainCom(100));
  tree.file("LOCKED.COM", paksniff::fixtures::plainCom(200), 0000);
  tree.file("LATER.EXE", paksniff::fixtures::plainExe(300));
  ProcessResult r = runIn(tree.root(), {}, true);
  // Exec fails before the program starts when the build lies in a
  // directory that user may not enter.
  if (!r.started) GTEST_SKIP() << "uid 65534 cannot run " << PAKSNIFF_BINARY;
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, box("All files matching *.COM in " + tree.dosRoot()) +
                       line("OK.COM", 100, kNone) +
                       errorReport("cannot open input file " + tree.dosRoot() + "LOCKED.COM"));
}

}  // namespace
}  // namespace paksniff::e2e
