// The command lines a Unix user types: host paths with ".", ".." and no
// trailing slash, options before the directory, missing directories, the
// host options, a wildcard the shell expanded, and the two output forms. Each
// row runs the built binary as a process in a temporary tree and checks its
// whole standard output (as DOS bytes, and again as host text), its standard
// error and its exit status.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "e2e/collection.h"
#include "shared/host_text.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;

ProcessResult runIn(const std::string& cwd, const std::vector<std::string>& args,
                    std::vector<std::pair<std::string, std::string>> env = {}) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", "UTC"}};
  for (auto& e : env) setup.setEnv.push_back(e);
  setup.newSession = true;
  setup.guardSeconds = 30;
  return runProcess(setup);
}

// The host-text form of DOS bytes: UTF-8, each CR LF a LF.
std::string hostText(const std::string& dos) {
  std::string lf;
  for (size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    lf += dos[i];
  }
  return cp437ToUtf8(lf);
}

struct World {
  const Collection& c;
  std::string root;  // the tree's DOS path, with its final '\'
  std::string hostRoot;
};

// SUB alone: its COM pass finds nothing.
std::string sub(const World& w) {
  std::string dir = w.root + "SUB\\";
  return box("No files matching *.COM in " + dir) + box("All files matching *.EXE in " + dir) +
         lines(w.c.subExe) + totals(subTotals());
}

// SUB and the tree below it.
std::string subLoop(const World& w) {
  std::string dir = w.root + "SUB\\";
  Totals t{.compressed = 2, .total = 2};  // TOOL.EXE and DEEP.COM
  t.table[kLzexe] = 1;
  t.table[kScrnch] = 1;
  return box("Searching subdirectories from " + dir, true) +
         box("All files matching *.EXE in " + dir, true) + lines(w.c.subExe) +
         box("All files matching *.COM in " + dir + "NESTED\\", true) + lines(w.c.nestedCom) +
         totals(t);
}

// "Long Directory Name" (LONGDI~1) with /L: a folder whose name holds blanks.
std::string longDirLoop(const World& w) {
  std::string dir = w.root + "LONGDI~1\\";
  return box("Searching subdirectories from " + dir, true) +
         box("All files matching *.COM in " + dir, true) + lines(w.c.longDirCom) +
         totals({.uncompressed = 1, .total = 1});
}

// The whole tree, breadth-first.
std::string treeLoop(const World& w) {
  const Collection& c = w.c;
  return box("Searching subdirectories from " + w.root, true) +
         box("All files matching *.COM in " + w.root, true) + lines(c.rootCom) +
         box("All files matching *.EXE in " + w.root, true) + lines(c.rootExe) +
         box("All files matching *.COM in " + w.root + "LONGDI~1\\", true) + lines(c.longDirCom) +
         box("All files matching *.EXE in " + w.root + "SUB\\", true) + lines(c.subExe) +
         box("All files matching *.COM in " + w.root + "SUB\\NESTED\\", true) +
         lines(c.nestedCom) + totals(treeTotals());
}

// A start directory ending in ':' holds nothing, in both passes.
std::string colonDirectory(const World& w) {
  return box("No files matching *.COM in " + w.root + "*:") +
         box("No files matching *.EXE in " + w.root + "*:") + totals(Totals{});
}

// PLAIN.COM alone, as the first of the names the shell gave.
std::string plainComOnly(const World& w) {
  const Program& plain = w.c.rootCom[0];
  EXPECT_EQ(plain.dosName, "PLAIN.COM");
  return box("All files matching PLAIN.COM in " + w.root) + lines({plain}) +
         totals({.uncompressed = 1, .total = 1});
}

std::string nothing(const World&) { return ""; }

struct Case {
  const char* name;
  const char* cwd;                // below the tree's root
  std::vector<std::string> args;  // "@" stands for the tree's host path
  std::function<std::string(const World&)> expected;
  std::string err = "";  // "@" stands for the tree's host path
  int status = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // A directory named in the Unix ways lists that directory.
    {"DotSlashDirectory", "", {"./SUB/"}, sub},
    {"DirectoryDotSlash", "", {"SUB/./"}, sub},
    {"DosDotBackslash", "", {".\\SUB\\"}, sub},
    {"BareDirectory", "", {"SUB"}, sub},
    {"DotIsTheWorkingDirectory", "SUB", {"."}, sub},
    {"DotDotSlashDirectory", "SUB/NESTED", {"../../SUB/"}, sub},
    {"DotDotWithLoop", "SUB/NESTED", {"..", "/L"}, subLoop},
    {"AbsoluteWithoutSlashWithLoop", "SUB", {"@", "/L"}, treeLoop},
    // Options first: the directory moves to the front.
    {"OptionsFirst", "", {"/l", "SUB"}, subLoop},
    {"OptionsFirstDash", "", {"-L", "@/SUB/"}, subLoop},
    {"DirectoryWithBlanksAfterOption", "", {"/L", "Long Directory Name"}, longDirLoop},
    // A missing directory part stops the run before it starts.
    {"MissingDirectory", "", {"SUB/NOPE/"}, nothing,
     "paksniff: cannot access 'SUB/NOPE/': No such file or directory\n", 2},
    {"MissingAbsoluteDirectory", "", {"@/nope/", "/L"}, nothing,
     "paksniff: cannot access '@/nope/': No such file or directory\n", 2},
    {"FileAsDirectory", "", {"PLAIN.COM/"}, nothing,
     "paksniff: cannot access 'PLAIN.COM/': Not a directory\n", 2},
    // The shell expanded a wildcard: the first name is listed, and said so.
    {"ShellExpandedWildcard", "", {"PLAIN.COM", "SHRINK.COM", "ICE.COM"}, plainComOnly,
     "paksniff: 3 file names given, only 'PLAIN.COM' is listed; if the shell expanded a "
     "wildcard, quote it: paksniff '*.COM'\n"},
    // A start directory that ends in ':' is searched and opened alike.
    {"ColonDirectory", "", {"*:"}, colonDirectory},
    // Host options.
    {"UnknownHostOption", "", {"--frob", "/L"}, nothing,
     "paksniff: unknown option '--frob'; try 'paksniff --help'\n", 2},
    {"BadCharset", "", {"--charset=latin1"}, nothing,
     "paksniff: invalid charset 'latin1' (utf-8 or cp437); try 'paksniff --help'\n", 2},
    {"Version", "", {"--version"}, [](const World&) { return std::string("paksniff 3.6\r\n"); }},
    {"EndOfHostOptions", "", {"--quiet", "--", "SUB"}, sub},
    // An unknown option letter shows the usage screen and names itself.
    {"UnknownOptionLetter", "", {"SUB", "/Z"}, [](const World&) { return usageScreen(); },
     "paksniff: unknown option /Z\n"},
    // Only "/" alone is the host root: "///" is the DOS word it is on DOS.
    {"TripleSlashIsNoRoot", "", {"///"}, [](const World&) { return usageScreen(); },
     "paksniff: unknown option /\n"},
};

class UnixHabits : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    tree_ = std::make_unique<TempTree>("UH");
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
std::unique_ptr<TempTree> UnixHabits::tree_;
std::unique_ptr<Collection> UnixHabits::collection_;

std::string withRoot(std::string text, const std::string& root) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
    text.replace(at, 1, root);
  }
  return text;
}

TEST_P(UnixHabits, OutputErrorAndStatus) {
  const Case& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(withRoot(a, tree_->root()));
  std::string cwd = std::string(c.cwd).empty() ? tree_->root() : tree_->path(c.cwd);
  World w{*collection_, tree_->dosRoot(), tree_->root()};
  std::string dos = c.expected(w);
  std::string err = withRoot(c.err, tree_->root());

  // The C locale: DOS bytes.
  ProcessResult r = runIn(cwd, args);
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.hung);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, dos);
  EXPECT_EQ(r.err, err);

  // --charset=utf-8: host text, the same run otherwise.
  std::vector<std::string> utf8Args = {"--charset=utf-8"};
  utf8Args.insert(utf8Args.end(), args.begin(), args.end());
  ProcessResult u = runIn(cwd, utf8Args);
  ASSERT_TRUE(u.exited) << "signal " << u.signal << "\n" << u.err;
  EXPECT_EQ(u.status, c.status);
  EXPECT_EQ(u.out, hostText(dos));
  EXPECT_EQ(u.err, err);
}

INSTANTIATE_TEST_SUITE_P(Lines, UnixHabits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// Without --charset the locale decides: a UTF-8 locale gets host text, the
// C locale DOS bytes; --charset wins over the locale.
TEST(OutputForm, LocaleDecidesAndCharsetWins) {
  const char* previous = setlocale(LC_CTYPE, nullptr);
  std::string saved = previous ? previous : "C";
  bool haveUtf8 = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  setlocale(LC_CTYPE, saved.c_str());
  if (!haveUtf8) GTEST_SKIP() << "the C.UTF-8 locale is not installed on this machine";

  TempTree tree("UL");
  tree.file("A.COM", fixtures::plainCom(100));
  ProcessResult dos = runIn(tree.root(), {});
  ProcessResult utf8 = runIn(tree.root(), {}, {{"LC_ALL", "C.UTF-8"}});
  ProcessResult forced = runIn(tree.root(), {"--charset=cp437"}, {{"LC_ALL", "C.UTF-8"}});
  ASSERT_EQ(dos.status, 0);
  EXPECT_NE(dos.out.find("\xDA\xC4"), std::string::npos);
  EXPECT_NE(dos.out.find("\r\n"), std::string::npos);
  EXPECT_EQ(utf8.out, hostText(dos.out));
  EXPECT_EQ(forced.out, dos.out);
  // The value in any case, and utf8 for utf-8.
  for (const char* value : {"UTF-8", "utf8", "Utf8"}) {
    EXPECT_EQ(runIn(tree.root(), {std::string("--charset=") + value}).out, utf8.out) << value;
  }
  EXPECT_EQ(runIn(tree.root(), {"--charset=CP437"}, {{"LC_ALL", "C.UTF-8"}}).out, dos.out);
}

// --help: the usage screen's text without its key prompt, clearing or bell,
// then the host options; it acts before any command tail is made.
TEST(HostHelp, PlainUsageTextAndHostOptions) {
  TempTree tree("UP");
  ProcessResult r = runIn(tree.root(), {"/L", "--help", "nope/dir/", "--version"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string text;
  for (const std::string& l : kUsagePage1) text += l + kCrLf;
  text += kCrLf;
  for (const std::string& l : kUsagePage2) text += l + kCrLf;
  text += kClosingNotice + kCrLf;
  EXPECT_EQ(r.out.substr(0, text.size()), text);
  EXPECT_EQ(r.out.find('\a'), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  for (const char* option : {"--help", "--version", "--charset=utf-8|cp437", "--quiet", "--json",
                             "--deep"}) {
    EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  // An unknown word wins over --help.
  ProcessResult bad = runIn(tree.root(), {"--help", "--nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

// A working directory removed while the shell stood in it stops the run
// before it starts, instead of falling back to the root.
TEST(RemovedWorkingDirectory, StopsWithTheHostsError) {
  TempTree tree("UR");
  tree.dir("gone");
  ProcessSetup setup;
  setup.program = "/bin/sh";
  setup.args = {"-c", "cd gone && rmdir ../gone && exec \"$0\" /L", PAKSNIFF_BINARY};
  setup.cwd = tree.root();
  setup.newSession = true;
  setup.guardSeconds = 30;
  ProcessResult r = runProcess(setup);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "paksniff: cannot access the working directory: No such file or directory\n");
}

}  // namespace
}  // namespace paksniff::e2e
