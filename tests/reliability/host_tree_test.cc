// The program on real host trees that hold what a DOS disk never does:
// unreadable directories and files, FIFOs, sockets and devices under program
// names, link loops, paths beyond the DOS limits, names that are not UTF-8
// and files beyond 4 GiB's half. Each run must end, list what it can, and
// lose nothing it already wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "listing.h"
#include "run_process.h"
#include "temp_tree.h"

namespace reliability {
namespace {

const std::string kPlain(200, 'x');

ProcessResult runIn(const TempTree& tree, std::vector<std::string> args, bool asNobody = false) {
  ProcessSetup setup;
  setup.cwd = tree.root();
  setup.args = std::move(args);
  setup.asNobody = asNobody;
  setup.guardSeconds = 60;
  return runPaksniff(setup);
}

void expectCleanEnd(const ProcessResult& result) {
  EXPECT_FALSE(result.hung) << result.out;
  EXPECT_TRUE(result.exited) << "signal " << result.signal;
  EXPECT_EQ(result.status, 0) << result.err;
}

// Root reads every directory, so the run drops to an unprivileged user; a
// tree owned by root with mode 000 is then really unreadable.
TEST(HostTree, UnreadableDirectoryIsSkippedAndTheWalkGoesOn) {
  TempTree tree;
  tree.file("A.EXE", kPlain);
  tree.file("LOCKED/C.EXE", kPlain);
  tree.file("LOCKED/INNER/D.EXE", kPlain);
  tree.file("OPEN/B.EXE", kPlain);
  tree.lock("LOCKED");
  if (geteuid() != 0 && access(tree.path("LOCKED").c_str(), R_OK) == 0) {
    GTEST_SKIP() << "a mode 000 directory stays readable to this user";
  }

  ProcessResult result = runIn(tree, {"/L"}, /*asNobody=*/true);
  expectCleanEnd(result);
  EXPECT_TRUE(listed(result.out, "A.EXE")) << result.out;
  EXPECT_TRUE(listed(result.out, "B.EXE")) << result.out;
  EXPECT_FALSE(listed(result.out, "C.EXE"));
  EXPECT_FALSE(listed(result.out, "D.EXE"));
  EXPECT_EQ(totalOf(result.out), 2) << result.out;
}

// A file the search reports but the open refuses ends the run with the
// fatal-error box after the lines already written, and no totals.
TEST(HostTree, UnreadableFileEndsTheRunAfterTheLinesSoFar) {
  TempTree tree;
  tree.file("SMALL.EXE", std::string(10, 'x'));
  tree.file("MIDDLE.EXE", std::string(20, 'x'));
  tree.file("SECRET.EXE", std::string(30, 'x'), 0);
  tree.file("LARGE.EXE", std::string(40, 'x'));
  if (geteuid() != 0 && access(tree.path("SECRET.EXE").c_str(), R_OK) == 0) {
    GTEST_SKIP() << "a mode 000 file stays readable to this user";
  }

  ProcessResult result = runIn(tree, {"*.EXE"}, /*asNobody=*/true);
  expectCleanEnd(result);
  std::string error = "ERROR: cannot open input file " + tree.dosRoot() + "SECRET.EXE";
  size_t at = result.out.find(error);
  ASSERT_NE(at, std::string::npos) << result.out;
  size_t small = result.out.find(lineOf(result.out, "SMALL.EXE"));
  size_t middle = result.out.find(lineOf(result.out, "MIDDLE.EXE"));
  EXPECT_TRUE(listed(result.out, "SMALL.EXE") && small < at);
  EXPECT_TRUE(listed(result.out, "MIDDLE.EXE") && middle < at);
  EXPECT_FALSE(listed(result.out, "LARGE.EXE"));
  EXPECT_EQ(totalOf(result.out), -1);
  EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\n\r\n");
}

// Opening a FIFO or a device could block the run for ever; none is listed.
TEST(HostTree, FifoSocketAndDeviceNamedLikeProgramsAreNeverListed) {
  TempTree tree;
  tree.file("OK.EXE", kPlain);
  tree.fifo("X.EXE");
  tree.socketFile("Y.EXE");
  bool device = mknod(tree.path("Z.EXE").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  tree.dir("SUB");
  tree.fifo("SUB/W.COM");

  ProcessResult result = runIn(tree, {"/L"});
  expectCleanEnd(result);
  EXPECT_TRUE(listed(result.out, "OK.EXE")) << result.out;
  for (const char* name : {"X.EXE", "Y.EXE", "Z.EXE", "W.COM"}) {
    EXPECT_FALSE(listed(result.out, name)) << name;
  }
  EXPECT_EQ(totalOf(result.out), 1) << result.out;
  if (!device) GTEST_SKIP() << "no device node could be made (needs root); FIFO and socket checked";
}

// Links are never followed into directories: a link back to the tree, a
// link to a sibling directory and a cycle of links all leave the walk finite
// and every file listed once. A link to a file counts as that file.
TEST(HostTree, LinkLoopsAndLinksToDirectoriesAreNotFollowed) {
  TempTree tree;
  tree.file("REAL/R.EXE", kPlain);
  tree.file("REAL/DEEPER/Q.EXE", kPlain);
  tree.link(".", "LOOP");
  tree.link("..", "REAL/UP");
  tree.link(tree.path("REAL"), "ALIAS");
  tree.link("CYCLE2", "CYCLE1");
  tree.link("CYCLE1", "CYCLE2");
  tree.link("REAL/R.EXE", "LF.EXE");
  tree.link("MISSING.EXE", "BROKEN.EXE");

  ProcessResult result = runIn(tree, {"/L"});
  expectCleanEnd(result);
  EXPECT_TRUE(listed(result.out, "R.EXE"));
  EXPECT_TRUE(listed(result.out, "Q.EXE"));
  EXPECT_TRUE(listed(result.out, "LF.EXE"));
  EXPECT_FALSE(listed(result.out, "BROKEN.EXE"));
  EXPECT_EQ(totalOf(result.out), 3) << result.out;
  EXPECT_EQ(result.out.find(tree.dosRoot() + "ALIAS"), std::string::npos);
  EXPECT_EQ(result.out.find(tree.dosRoot() + "LOOP"), std::string::npos);
}

// A directory path of 255 characters (its final '\' counted) is walked; one
// of 256 is not, and the run lists everything else.
TEST(HostTree, DirectoryDeeperThan255CharactersIsNotWalked) {
  TempTree tree;
  std::string chain;
  std::string dos = tree.dosRoot();
  while (dos.size() + 9 <= 250) {
    chain += "DDDDDDDD/";
    dos += "DDDDDDDD\\";
  }
  std::string fits(255 - dos.size() - 1, 'F');    // its DOS path: 255 characters
  std::string over(255 - dos.size(), 'O');         // 256 characters
  ASSERT_LE(over.size(), 8u);
  tree.file("TOP.EXE", kPlain);
  tree.file(chain + "MID.EXE", kPlain);
  tree.file(chain + fits + "/EDGE.EXE", kPlain);
  tree.file(chain + over + "/OVER.EXE", kPlain);
  tree.file(chain + over + "/UNDER/GONE.EXE", kPlain);
  tree.file("ZZ/LAST.EXE", kPlain);

  ProcessResult result = runIn(tree, {"/L"});
  expectCleanEnd(result);
  for (const char* name : {"TOP.EXE", "MID.EXE", "EDGE.EXE", "LAST.EXE"}) {
    EXPECT_TRUE(listed(result.out, name)) << name << "\n" << result.out;
  }
  EXPECT_FALSE(listed(result.out, "OVER.EXE"));
  EXPECT_FALSE(listed(result.out, "GONE.EXE"));
  EXPECT_EQ(totalOf(result.out), 4);

  // Named as the start directory, the same path is refused outright.
  ProcessResult direct = runIn(tree, {tree.path(chain + over + "/")});
  expectCleanEnd(direct);
  EXPECT_NE(direct.out.find("ERROR: file specification too long"), std::string::npos)
      << direct.out;
}

// Names that are not UTF-8 get aliases, are listed, and a directory with
// such a name is walked; no raw byte of them reaches the output.
TEST(HostTree, HostNamesWithInvalidUtf8AreAliasedAndListed) {
  TempTree tree;
  tree.file("bad\xff.exe", kPlain);
  tree.file("\xc3(\x80.com", kPlain);
  tree.file("d\xe9j\xe0/in.exe", kPlain);  // Latin-1, not UTF-8
  tree.file("ok.exe", kPlain);

  ProcessResult result = runIn(tree, {"/L"});
  expectCleanEnd(result);
  EXPECT_TRUE(listed(result.out, "OK.EXE"));
  EXPECT_TRUE(listed(result.out, "IN.EXE")) << result.out;
  EXPECT_EQ(totalOf(result.out), 4) << result.out;
  int aliases = 0;
  for (const std::string& line : lines(result.out)) {
    if (line.find("~1.") != std::string::npos && line.find(' ') > line.find("~1.")) ++aliases;
  }
  EXPECT_EQ(aliases, 2) << result.out;
  for (unsigned char c : result.out) {
    if (c < 0x20) {
      EXPECT_TRUE(c == '\r' || c == '\n') << "control byte " << int(c);
    }
  }
  EXPECT_EQ(result.out.find("\xff"), std::string::npos);
}

// A sparse file of 3 GiB shows its true size, and the probes that seek near
// its end (the overlay test, the EXEPACK search) work on it.
TEST(HostTree, SparseFileOfThreeGibShowsItsTrueSize) {
  TempTree tree;
  std::string header(64, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  header[2] = 0x10;  // 16 bytes declared: an overlay
  header[4] = 1;
  header[8] = 4;
  tree.file("BIG.EXE", header);
  ASSERT_EQ(truncate(tree.path("BIG.EXE").c_str(), int64_t{3} << 30), 0);
  tree.file("SMALL.EXE", kPlain);

  ProcessResult result = runIn(tree, {"*.EXE"});
  expectCleanEnd(result);
  std::string line = lineOf(result.out, "BIG.EXE");
  EXPECT_NE(line.find(" 3,221,225,472 "), std::string::npos) << result.out;
  EXPECT_NE(line.find('\xF0'), std::string::npos) << line;  // the overlay mark
  EXPECT_TRUE(listed(result.out, "SMALL.EXE"));
  EXPECT_EQ(totalOf(result.out), 2);
}

}  // namespace
}  // namespace reliability
