/*
 * Runs the whole program, and then showUsage alone, on a virtual platform and compares the output
 * with the expected usage screen. The order of console actions and the amount of output at each
 * one show that page 1 is complete before the key is awaited.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/virtual_platform.h"
#include "report/console.h"
#include "run/driver.h"
#include "run/expected_output.h"
#include "run/stops.h"

namespace paksniff {
namespace {

using namespace expected;

std::vector<std::string> actions(const VirtualPlatform& vp) {
  std::vector<std::string> result;
  for (const auto& e : vp.console()) result.push_back(e.action);
  return result;
}

TEST(Usage, HelpRequestsAndUnknownLettersShowBothPages) {
  for (const char* tail : {"?", " /?", " *.EXE /Q", " /X /", " -?", " /CP /V 'a' /Z"}) {
    VirtualPlatform vp;
    vp.setCurrentDirectory("C:\\WORK");
    vp.addFile("C:\\WORK\\A.EXE", plainExe());
    vp.setCommandTail(tail);
    EXPECT_EQ(runPaksniff(vp), 0) << tail;
    EXPECT_EQ(vp.flushed(), usageScreen()) << tail;
    EXPECT_EQ(vp.written(), vp.flushed());
    // Cleared at start-up; the key is taken with page 1 on show, then the
    // screen is cleared for page 2.
    EXPECT_EQ(actions(vp), (std::vector<std::string>{"clear", "key", "clear"})) << tail;
    auto events = vp.console();
    ASSERT_EQ(events.size(), 3u);
    // The prompt is 27 characters long, so the key is due right after its closing bracket, before
    // any of page 2.
    EXPECT_EQ(events[1].outputOffset, usageScreen().find("(press any key to continue)") + 27);
    // A.EXE is there to be listed, yet usage must end the run before it is opened.
    EXPECT_TRUE(vp.opened().empty());
  }
}

TEST(Usage, ShowUsageEndsWithStatusZero) {
  VirtualPlatform vp;
  ListingStream out(vp);
  // showUsage leaves by throwing ProcessExit, so coming back normally is a failure.
  try {
    showUsage(out);
    FAIL() << "showUsage returned";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(vp.flushed(), usageScreen());
}

}  // namespace
}  // namespace paksniff
