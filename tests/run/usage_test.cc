#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/virtual_platform.h"
#include "report/console.h"
#include "run/driver.h"
#include "run/expected_output.h"
#include "run/stops.h"

namespace paksniff {
namespace {

using namespace expected;

const std::vector<std::string> kPage1 = {
    "PAKSNIFF.EXE  Ver. 3.6 (12-07-91)",
    "",
    "Shows which .EXE & .COM files have been compressed by PKLITE, LZEXE, DIET, AXE,",
    "LEXEM, TINYPROG, SHRINK, EXECUTRIX, SCRNCH, ICE, OPTLINK, or EXEPACK, plus",
    "ID's WINDOWS .EXE files, misnamed .EXE & .COM files, and overlays.  Output",
    "sort by size, name, date, or time, & is redirectable.  Subdir. looping.",
    "",
    "USAGE is:  PAKSNIFF {filespec}  {/option}...   [{filespec} can take wildcards].",
    "",
    "Listing options (can use - or / to start each option):",
    "  /A  -- All specified files (default is all .COM and .EXE files)",
    "  /C  -- Compressed files only; suboptions:",
    "         /CL = Lzexe   /CP = Pklite  /CD = Diet  /CU = execUtrx  /CX = leXem",
    "         /CC = sCrnch  /CS = Shrink  /CA = Axe   /CT = Tinyprog  /CI = Ice",
    "         /CO = Optlink /CE = Exepack",
    "  /U  -- Uncompressed files only (use /Un, n = 0{=\xAB" "},1,2,4 to list files > nK)",
    "  /M  -- Misnamed .COM and .EXE files only (no wildcards accepted)",
    "  /E  -- displays -1 for EXEPACK compression; EXEPACK testing NOT included",
    "         (speeds up testing)",
    "",
    "Sort options:",
    "  /S  -- by file Size (default)     /D  -- by file Date",
    "  /N  -- by file Name               /T  -- by file Time",
    "",
    "                             (press any key to continue)",
};

// Its first line is the empty line that follows the clearing.
const std::vector<std::string> kPage2 = {
    "",
    "Other options:",
    "  /X  -- eXclude display of all information except totals",
    "  /L  -- Loop through subdirectories",
    "  /P  -- Pause after each 25 lines",
    "  /V  -- Verbose mode; shows file dates and times",
    "  /R  -- Redirect mode; suppress most banners and file info",
    "",
    "  You can add up to 2 strings (a BEFORE file-list string and an AFTER file-",
    "  list string) to redirected output.  Just put the strings in single quotes;",
    "  spaces are allowed.",
    "",
    "         EXAMPLE:  PAKSNIFF /u/r 'PKlite -o'",
    "",
    "  This will output a list of UNcompressed files preceded by \"PKlite -o\", which",
    "  can be redirected to a batch file (e.g., by adding \"> temp.bat\").",
    "",
    "If the \xB1" " symbol shows in an information line for a file, then that file is a",
    "WINDOWS .EXE file.  If the \xF0" " symbol shows, then that file APPEARS to use",
    "overlays (the calculated file size is not equal to the actual file size).",
    "\"X\" for a PKLITE file means \"eXtra\" compression; \"L\" means \"Large extractor\".",
};

std::string usageScreen() {
  std::string s = "\a";
  for (size_t i = 0; i < kPage1.size(); ++i) s += kPage1[i] + (i + 1 < kPage1.size() ? kCrLf : "");
  for (const std::string& l : kPage2) s += l + kCrLf;
  return s + std::string(12, ' ') + "paksniff for POSIX hosts; free to use, share and change";
}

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
    EXPECT_EQ(events[1].outputOffset, usageScreen().find("(press any key to continue)") + 27);
    EXPECT_TRUE(vp.opened().empty());
  }
}

TEST(Usage, ShowUsageEndsWithStatusZero) {
  VirtualPlatform vp;
  ListingStream out(vp);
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
