// Standard output and the console under faults: a full device, a reader
// that goes away, and no terminal at all where the program waits for a key.
#include <string>

#include <gtest/gtest.h>

#include "listing.h"
#include "run_process.h"
#include "temp_tree.h"

namespace reliability {
namespace {

// A directory of `count` program files, enough output for several pages.
void fillDirectory(TempTree& tree, int count) {
  for (int i = 0; i < count; ++i) tree.file("F" + std::to_string(i) + ".EXE", std::string(100 + i, 'x'));
}

TEST(HostOutput, FullDeviceEndsTheRunWithAMessageAndStatus28) {
  TempTree tree;
  fillDirectory(tree, 5);
  ProcessSetup setup;
  setup.cwd = tree.root();
  setup.stdoutMode = Stdout::DevFull;
  ProcessResult result = runPaksniff(setup);
  ASSERT_FALSE(result.hung);
  ASSERT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.status, 28);
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
}

// The listing is far larger than a pipe holds, so writes after the close
// fail: the run stops at the first of them with EPIPE's number and a message,
// rather than going on listing into nothing.
TEST(HostOutput, ReaderClosingThePipeEndsTheRun) {
  TempTree tree;
  fillDirectory(tree, 3000);
  for (size_t readFirst : {size_t{0}, size_t{100}}) {
    ProcessSetup setup;
    setup.cwd = tree.root();
    setup.stdoutMode = Stdout::ClosedEarly;
    setup.readBeforeClose = readFirst;
    ProcessResult result = runPaksniff(setup);
    ASSERT_FALSE(result.hung);
    ASSERT_TRUE(result.exited) << "killed by signal " << result.signal;
    EXPECT_EQ(result.status, 32) << result.err;
    EXPECT_EQ(result.err, "");  // quietly, as Unix tools end in a pipeline
  }
}

// In a session without a controlling terminal (cron, CI) and with standard
// input from /dev/null, the pager and the usage screen must not wait.
TEST(HostOutput, NoControllingTerminalNeverHangs) {
  TempTree tree;
  fillDirectory(tree, 60);
  struct Case {
    std::vector<std::string> args;
    const char* expected;
  };
  const Case cases[] = {
      {{"/P"}, "(press any key to continue)"},
      {{"?"}, "/U  -- Uncompressed files only"},
      {{"/?"}, "/U  -- Uncompressed files only"},
      {{"/Q"}, "/U  -- Uncompressed files only"},
  };
  for (const Case& c : cases) {
    ProcessSetup setup;
    setup.cwd = tree.root();
    setup.args = c.args;
    setup.newSession = true;
    setup.guardSeconds = 30;
    ProcessResult result = runPaksniff(setup);
    ASSERT_FALSE(result.hung) << c.args[0];
    EXPECT_TRUE(result.exited && result.status == 0) << c.args[0] << ": " << result.err;
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << c.args[0] << "\n" << result.out;
  }
  // With /P the listing itself is complete: every page, then the totals.
  ProcessSetup paged;
  paged.cwd = tree.root();
  paged.args = {"/P"};
  paged.newSession = true;
  ProcessResult result = runPaksniff(paged);
  EXPECT_EQ(totalOf(result.out), 60);
  EXPECT_TRUE(listed(result.out, "F59.EXE"));
}

}  // namespace
}  // namespace reliability
