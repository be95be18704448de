// Files that change under the run between the directory search and their
// reading: gone before the open, or shorter than their size said. A real
// tree cannot stage the race, so the virtual machine plays it.
#include <string>

#include <gtest/gtest.h>

#include "listing.h"
#include "platform/memory/virtual_platform.h"
#include "run/driver.h"
#include "fixtures/program_files.h"

namespace reliability {
namespace {

using paksniff::VirtualPlatform;
namespace fixtures = paksniff::fixtures;

struct VirtualRun {
  VirtualPlatform platform;
  int status = -1;

  explicit VirtualRun(std::string tail) {
    platform.setCurrentDirectory("C:\\WORK");
    platform.setCommandTail(std::move(tail));
  }
  void go() { status = paksniff::runPaksniff(platform); }
};

TEST(Race, FileGoneBeforeItsOpenEndsTheRunAfterTheLinesSoFar) {
  VirtualRun run("*.EXE");
  run.platform.addFile("C:\\WORK\\A.EXE", fixtures::plainExe(100));
  run.platform.addFile("C:\\WORK\\B.EXE", fixtures::pkliteFile(0x01, 0x0F));
  run.platform.addFile("C:\\WORK\\C.EXE", fixtures::plainExe(4000));
  run.platform.addFile("C:\\WORK\\D.EXE", fixtures::plainExe(8000));
  run.platform.failOpen("C:\\WORK\\C.EXE");
  run.go();

  EXPECT_EQ(run.status, 0);
  const std::string& out = run.platform.flushed();
  EXPECT_EQ(out, run.platform.written()) << "text left in the buffer";
  size_t error = out.find("ERROR: cannot open input file C:\\WORK\\C.EXE");
  ASSERT_NE(error, std::string::npos) << out;
  // The two lines before it stay, then two empty lines open the box.
  ASSERT_TRUE(listed(out, "A.EXE"));
  ASSERT_TRUE(listed(out, "B.EXE"));
  size_t lastLine = out.find(lineOf(out, "B.EXE"));
  EXPECT_EQ(out.substr(lastLine + lineOf(out, "B.EXE").size(), 6), "\r\n\r\n\r\n");
  EXPECT_LT(lastLine, error);
  EXPECT_FALSE(listed(out, "D.EXE"));
  EXPECT_EQ(totalOf(out), -1) << "no totals after a fatal error";
  EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n");
  EXPECT_EQ(run.platform.openFiles(), 0);
}

// The size query says more than the read delivers: the header block is not
// filled, so the file shows as uncompressed and is counted nowhere, never
// with the verdict of the file before it.
TEST(Race, FileShrunkBeforeItsReadIsShownUncompressedAndCountedNowhere) {
  VirtualRun run("*.EXE");
  run.platform.addFile("C:\\WORK\\PACKED.EXE", fixtures::pkliteFile(0x01, 0x0F));
  std::string shrunk = fixtures::pkliteFile(0x01, 0x0F).substr(0, 300);
  run.platform.addFileWithSize("C:\\WORK\\SHRUNK.EXE", shrunk, 4000);
  run.platform.reportSize("C:\\WORK\\SHRUNK.EXE", 4000);
  run.go();

  EXPECT_EQ(run.status, 0);
  const std::string& out = run.platform.flushed();
  std::string packed = lineOf(out, "PACKED.EXE");
  std::string line = lineOf(out, "SHRUNK.EXE");
  ASSERT_FALSE(line.empty()) << out;
  EXPECT_NE(packed.find("PKLITE"), std::string::npos) << packed;
  EXPECT_EQ(line.find("PKLITE"), std::string::npos) << line;
  EXPECT_NE(line.find(" 4,000   -  "), std::string::npos) << line;
  EXPECT_NE(out.find("Compressed files = 1; Uncompressed files = 0; Total = 1"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace reliability
