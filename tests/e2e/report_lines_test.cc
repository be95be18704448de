// Reports on standard error, as the built binary writes them: one report is
// one line, whatever bytes the names in it hold, and with both streams in
// one file or pipe (2>&1) no report lands inside a line of the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

using archive_test::stored;
using archive_test::ZipMember;
using archive_test::zipArchive;

ZipMember withWrongCrc(const std::string& name, int row) {
  ZipMember member = stored(name, fixtures::signatureFile(row));
  member.statedCrc = 0x12345678;
  return member;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool isReport(const std::string& line) { return line.rfind("paksniff: ", 0) == 0; }

support::ProcessResult runShell(const std::string& command) {
  support::ProcessSetup setup;
  setup.program = "/bin/sh";
  setup.args = {"-c", command};
  setup.setEnv = {{"TZ", "UTC"}};
  setup.newSession = true;
  setup.guardSeconds = 60;
  return support::runProcess(setup);
}

// Hundreds of files listed before the archives are walked (more than the
// writer's buffer holds, so the listing has reached the stream, likely in
// the middle of a line, when the first report comes), then archives with
// damaged members among good ones, in two directories.
TEST(ReportLines, NeverInsideAListingLineWhenBothStreamsAreOne) {
  support::TempTree tree("RL");
  for (int i = 0; i < 700; ++i) {
    tree.file("F" + std::to_string(i) + ".COM", fixtures::plainCom(100 + static_cast<size_t>(i)));
  }
  std::vector<ZipMember> members;
  for (int i = 0; i < 40; ++i) {
    std::string name = "M" + std::to_string(i) + ".EXE";
    members.push_back(i % 3 == 1 ? withWrongCrc(name, 1 + i % 5) : stored(name, fixtures::signatureFile(1 + i % 5)));
  }
  archive_test::writeWhole(tree.path("A.ZIP"), zipArchive(members));
  tree.dir("SUB");
  archive_test::writeWhole(tree.path("SUB/B.ZIP"), zipArchive(members));
  for (int i = 0; i < 300; ++i) tree.file("SUB/G" + std::to_string(i) + ".EXE", fixtures::plainExe(1024 + static_cast<size_t>(i)));

  const std::string command = archive_test::quoted(PAKSNIFF_BINARY) + " " +
                              archive_test::quoted(tree.root() + "/") + " /L --archives";
  // The streams apart: the listing, and the reports.
  support::ProcessResult apart = runShell(command + " 2>" + archive_test::quoted(tree.path("err")));
  ASSERT_TRUE(apart.exited && apart.status == 0) << apart.err;
  const std::vector<std::string> listing = linesOf(apart.out);
  const std::vector<std::string> reports = linesOf(archive_test::readWhole(tree.path("err")));
  ASSERT_EQ(reports.size(), 26u) << archive_test::readWhole(tree.path("err"));
  ASSERT_GT(apart.out.size(), 32u * 1024);

  for (const char* form : {"--charset=cp437", "--charset=utf-8"}) {
    SCOPED_TRACE(form);
    support::ProcessResult separate = runShell(command + " " + form + " 2>/dev/null");
    for (const char* into : {" > both 2>&1", " 2>&1 | cat > both"}) {
      SCOPED_TRACE(into);
      support::ProcessResult run = runShell("cd " + archive_test::quoted(tree.root()) + " && " +
                                            command + " " + form + into);
      ASSERT_TRUE(run.exited && run.status == 0) << run.err;
      // Each line a whole listing line or a whole report: without the
      // reports, the listing as it is alone, byte for byte; the reports
      // whole and in their order.
      std::vector<std::string> kept, said;
      for (const std::string& line : linesOf(archive_test::readWhole(tree.path("both")))) {
        (isReport(line) ? said : kept).push_back(line);
      }
      EXPECT_EQ(kept, linesOf(separate.out));
      EXPECT_EQ(said, reports);
    }
  }
  (void)listing;
}

// Names that hold control characters (a member's, a host file's) reach
// standard error with each control byte as \xHH: one report, one line.
TEST(ReportLines, ControlCharactersOfNamesAreShownAsHex) {
  support::TempTree tree("RC");
  std::string zip = zipArchive({withWrongCrc("\x1b[2J\nEVIL.EXE", 1), withWrongCrc("T\tAB\x7f.EXE", 2),
                                stored("OK.EXE", fixtures::signatureFile(4))});
  archive_test::writeWhole(tree.path("X.ZIP"), zip);
  archive_test::writeWhole(tree.path("B\x1b]0;title\x07.ZIP"), zip);
  // A host name in UTF-8 holding a C1 control (U+009B, the terminal's CSI).
  archive_test::writeWhole(tree.path("C1\xc2\x9b" "2J.ZIP"), zip);
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 6u) << run.err;
  for (const std::string& line : lines) {
    EXPECT_TRUE(isReport(line)) << line;
    EXPECT_FALSE(std::any_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    })) << line;
    EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
  }
  const std::string x = "paksniff: " + tree.root() + "/X.ZIP!";
  const std::string b = "paksniff: " + tree.root() + "/B\\x1b]0;title\\x07.ZIP!";
  const std::string c = "paksniff: " + tree.root() + "/C1\\xc2\\x9b2J.ZIP!";
  for (const std::string& archive : {x, b, c}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), archive + "\\x1b[2J\\x0aEVIL.EXE: CRC mismatch"), lines.end())
        << run.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(), archive + "T\\x09AB\\x7f.EXE: CRC mismatch"), lines.end())
        << run.err;
  }
}

}  // namespace
}  // namespace paksniff
