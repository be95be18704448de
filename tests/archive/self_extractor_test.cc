// Self-extractors: the program stays the program it is, and its payload (a
// ZIP after it, or an LZH or ARJ archive right after its load image) is an
// archive of the same name beside it, walked with /L and named on the
// command line as a directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::stored;
using archive_test::zipArchive;

const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;

// A program whose load image is all of its `size` bytes.
std::string program(size_t size = 1024) { return fixtures::plainExe(size); }

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SelfExtractor, ALhaSelfExtractorIsItsProgramAndItsPayload) {
  const fs::path sfx = kSamples / "VESA.EXE";
  if (!fs::exists(sfx)) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  if (!archive_test::haveTool("lha")) GTEST_SKIP() << "lhasa is not installed";
  support::TempTree tree("SX");
  fs::copy_file(sfx, tree.path("VESA.EXE"));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/*.*", "/L", "--archives"});
  EXPECT_EQ(run.err, "");
  // The program, in its own directory's listing.
  const size_t top = run.out.find("*.* in " + std::string("C:"));
  ASSERT_NE(top, std::string::npos);
  EXPECT_EQ(run.out.find("VESA.EXE "), run.out.find("\r\n", run.out.find("\r\n", top) + 2) + 2) << run.out;
  // Every member lhasa unpacks, under VESA.EXE\.
  const fs::path unpacked = fs::path(tree.path("OUT"));
  fs::create_directories(unpacked);
  ASSERT_EQ(archive_test::shell("cd " + archive_test::quoted(unpacked.string()) + " && lha xq " +
                                archive_test::quoted(sfx.string()) + " >/dev/null 2>&1"),
            0);
  int members = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(unpacked)) {
    if (!e.is_regular_file()) continue;
    std::string dir = fs::relative(e.path().parent_path(), unpacked).string();
    std::string upper;
    for (char c : dir == "." ? std::string() : dir + "\\") upper += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    EXPECT_NE(run.out.find("\\VESA.EXE\\" + upper + " "), std::string::npos) << upper;
    std::string name;
    for (char c : e.path().filename().string()) name += static_cast<char>(std::toupper(c));
    EXPECT_NE(run.out.find("\r\n" + name + " "), std::string::npos) << name;
    ++members;
  }
  EXPECT_EQ(members, 35);
  // Named on the command line as a directory.
  support::ProcessResult named = archive_test::runPaksniff({tree.path("VESA.EXE") + "/", "--archives"});
  EXPECT_EQ(named.status, 0);
  EXPECT_NE(named.out.find("in " ), std::string::npos);
  EXPECT_EQ(named.err, "");
}

TEST(SelfExtractor, ProgramsWithAndWithoutPayloads) {
  const std::string zip = zipArchive({stored("IN.EXE", fixtures::signatureFile(2)), stored("README", "x")});
  struct Case {
    const char* what;
    std::string bytes;
    int walked;           // SFX.EXE\ holds IN.EXE: 1 yes, 0 no, -1 either
    const char* report;   // in the one stderr line; nullptr for none
  };
  // The end record's directory offset pointing far outside the file.
  std::string lying = program() + zip;
  lying.replace(lying.size() - 6, 4, std::string("\xF0\xFF\xFF\x7F", 4));
  const Case cases[] = {
      {"a ZIP after the program", program() + zip, 1, nullptr},
      {"no payload", program(), 0, nullptr},
      {"data after the program that is no archive", program() + std::string(5000, 'x'), 0, nullptr},
      {"a payload whose directory lies outside the file", lying, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempTree tree("SP");
    archive_test::writeWhole(tree.path("SFX.EXE"), c.bytes);
    support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.out, "\r\nSFX.EXE "), 1) << run.out;
    if (c.walked >= 0) {
      EXPECT_EQ(run.out.find("\\SFX.EXE\\") != std::string::npos, c.walked == 1) << run.out;
      EXPECT_EQ(run.out.find("IN.EXE") != std::string::npos, c.walked == 1);
    }
    if (c.report) {
      EXPECT_NE(run.err.find("SFX.EXE: " + std::string(c.report)), std::string::npos) << run.err;
      EXPECT_EQ(countOf(run.err, "\n"), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    // Without --archives the program alone, as ever.
    support::ProcessResult plain = archive_test::runPaksniff({tree.root() + "/", "/L"});
    EXPECT_EQ(plain.out.find("\\SFX.EXE\\"), std::string::npos);
  }
}

TEST(SelfExtractor, AnArjSelfExtractorsPayloadIsWalked) {
  if (!archive_test::haveTool("arj")) GTEST_SKIP() << "arj is not installed";
  support::TempTree tree("SA");
  archive_test::writeWhole(tree.path("src/IN.EXE"), fixtures::signatureFile(2));
  ASSERT_EQ(archive_test::shell("cd " + archive_test::quoted(tree.path("src")) +
                                " && arj a -y ../P.ARJ IN.EXE >/dev/null 2>&1"),
            0);
  const std::string arj = archive_test::readWhole(tree.path("P.ARJ"));
  fs::remove_all(tree.path("src"));
  fs::remove(tree.path("P.ARJ"));
  archive_test::writeWhole(tree.path("SFX.EXE"), program() + arj);
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\\SFX.EXE\\"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("IN.EXE"), std::string::npos);
}

}  // namespace
}  // namespace paksniff
