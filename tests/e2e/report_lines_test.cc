// Reports on standard error, as the built binary writes them: one report is
// one line, whatever bytes the names in it hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "archive/archive_test_support.h"
#include "support/fixtures.h"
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
