// Reading ahead changes nothing a run shows: over a tree with failures mixed
// in, each command line gives the same standard output, standard error and
// exit status with --jobs=1 (no thread) as with a pool of threads.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/collection.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;

// `removed`: a host path the run removes when it first opens a file F0.EXE.
ProcessResult runWith(const std::string& cwd, std::vector<std::string> args, bool asNobody,
                      const std::string& removed = "") {
  ProcessSetup setup;
  setup.program = removed.empty() ? PAKSNIFF_BINARY : PAKSNIFF_REMOVING_BINARY;
  setup.args = std::move(args);
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", "UTC"}};
  if (!removed.empty()) {
    setup.setEnv.push_back({"PAKSNIFF_REMOVE", removed});
    setup.setEnv.push_back({"PAKSNIFF_REMOVE_AT_OPEN_OF", "F0.EXE"});
  }
  setup.newSession = true;
  setup.asNobody = asNobody;
  setup.guardSeconds = 60;
  return runProcess(setup);
}

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>("PJ");
    writeCollection(collection(), *tree_);
    // Many files, so the pool has a window to fill, in two directories.
    for (int i = 0; i < 300; ++i) {
      tree_->file("MANY/F" + std::to_string(i) + ".EXE",
                  i % 3 == 0 ? fixtures::exepackFile(2000 + 37 * i) : fixtures::plainExe(900 + i));
      tree_->file("MANY/DEEP/C" + std::to_string(i) + ".COM", fixtures::signatureFile(1 + i % 17));
    }
    tree_->fifo("MANY/PIPE.EXE");  // named like a program, never opened
  }

  // `removed`: a file of the tree (made again before each run) that goes
  // once the run has listed its directory and opens the first file there.
  // Returns the serial run's output.
  std::string expectSame(const std::vector<std::string>& args, bool asNobody = false,
                         const std::string& removed = "") {
    std::vector<std::string> serial = {"--jobs=1"};
    std::vector<std::string> pooled = {"--jobs=8"};
    serial.insert(serial.end(), args.begin(), args.end());
    pooled.insert(pooled.end(), args.begin(), args.end());
    std::string removedPath = removed.empty() ? "" : tree_->root() + "/" + removed;
    if (!removed.empty()) tree_->file(removed, fixtures::plainExe(1051));
    ProcessResult one = runWith(tree_->root(), serial, asNobody, removedPath);
    if (!removed.empty()) tree_->file(removed, fixtures::plainExe(1051));
    ProcessResult many = runWith(tree_->root(), pooled, asNobody, removedPath);
    std::string what = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_TRUE(one.exited && many.exited) << what;
    EXPECT_FALSE(one.out.empty()) << what;
    EXPECT_EQ(many.status, one.status) << what;
    EXPECT_EQ(many.out, one.out) << what;
    EXPECT_EQ(many.err, one.err) << what;
    return one.out;
  }

  std::unique_ptr<TempTree> tree_;
};

TEST_F(Jobs, SameOutputWithAndWithoutThreads) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/L"}, {"/L", "/X"}, {"/L", "/V"}, {"/L", "/N"}, {"/L", "/R"}, {"/L", "/M"},
           {"/L", "/E"}, {"/L", "/CE"}, {"--deep", "/L"}, {"--json", "/L"}}) {
    expectSame(args);
  }
}

// An unreadable file in the middle stops the listing at the same place, with
// the same message; in a totals-only run too, and --json goes on past it.
TEST_F(Jobs, SameStopAtAnUnreadableFile) {
  if (!support::canDropPrivileges()) GTEST_SKIP() << "needs root to run as another user";
  tree_->file("MANY/F150.EXE", fixtures::plainExe(1049), 0000);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/L"}, {"/L", "/X"}, {"/L", "/N"}, {"--json", "/L"}}) {
    expectSame(args, true);
  }
}

// A file listed and then removed before the run opens it: the open fails
// where it fails one file at a time, though the threads read ahead of the
// run (their window is far shorter than the files before it).
TEST_F(Jobs, SameFailureForAFileRemovedDuringTheRun) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"/L", "/X"}, {"/L", "/N"}, {"--json", "/L", "/X"}}) {
    std::string out = expectSame(args, false, "MANY/F299.EXE");
    // The listing in name order stops at the file; the totals take it as
    // never listed.
    if (args[1] == "/N") {
      EXPECT_NE(out.find("cannot open input file"), std::string::npos) << args[0];
    }
  }
}

}  // namespace
}  // namespace paksniff::e2e
