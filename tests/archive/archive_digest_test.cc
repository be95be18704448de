// --hash over archive members: the digests are those of the members as the
// archivers themselves unpack them, and the records say what each archive
// says of its member (packed size, method, the CRC it stores, whether the
// bytes matched it).
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_test_support.h"
#include "support/json_parse.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::quoted;
using archive_test::shell;

// Runs paksniff with JSON output and reads each line back as a record. For every sample,
// unpackCommand picks the archiver, which unpacks into one directory while paksniff scans a copy
// in another; records and unpacked files are then paired by member path. sha256Of hashes the
// unpacked side with the system tool, so the expected digests do not come from the program under
// test. The second test sets a ZIP member with a false CRC beside a plain file and checks which
// fields each record fills.
const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;

// The tool's output goes through a scratch file, since shell is used for its exit status.
// sha256sum prints the digest, a space and the file name, so the text up to the first space is the
// digest.
std::string sha256Of(const fs::path& file) {
  support::TempTree scratch("AD");
  const fs::path sum = scratch.path("SUM");
  if (shell("sha256sum " + quoted(file.string()) + " > " + quoted(sum.string())) != 0) return "";
  const std::string text = archive_test::readWhole(sum);
  return text.substr(0, text.find(' '));
}

// The command that unpacks `archive` into `dir`, by its extension.
std::string unpackCommand(const fs::path& archive, const fs::path& dir) {
  const std::string ext = archive.extension().string();
  const std::string a = quoted(archive.string()), d = quoted(dir.string());
  // unzip takes its target with -d; lha and arj unpack into the current directory, hence the cd.
  // The extension is compared with its case, so only upper-case names match.
  if (ext == ".ZIP") return "unzip -qq -o " + a + " -d " + d + " >/dev/null 2>&1";
  if (ext == ".LZH") return "cd " + d + " && lha xq " + a + " >/dev/null 2>&1";
  if (ext == ".ARJ") return "cd " + d + " && arj x -y " + a + " >/dev/null 2>&1";
  // An empty command makes the caller skip the file.
  return "";
}

TEST(ArchiveDigests, MembersHashAsTheirArchiversUnpackThem) {
  if (!fs::exists(kSamples)) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  for (const char* tool : {"unzip", "lha", "arj", "sha256sum"}) {
    if (!archive_test::haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  int compared = 0;
  for (const fs::directory_entry& sample : fs::directory_iterator(kSamples)) {
    const fs::path archive = sample.path();
    support::TempTree tree("AH");
    const fs::path unpacked = fs::path(tree.path("UNPACKED"));
    fs::create_directories(unpacked);
    const std::string command = unpackCommand(archive, unpacked);
    if (command.empty()) continue;
    SCOPED_TRACE(archive.filename().string());
    shell(command);  // a damaged sample unpacks what it can
    const fs::path in = fs::path(tree.path("IN"));
    fs::create_directories(in);
    // The copy lies alone in IN, so the records of this run belong to this sample only.
    fs::copy_file(archive, in / archive.filename());
    support::ProcessResult run =
        archive_test::runPaksniff({in.string() + "/*.*", "/L", "--archives", "--json", "--hash"});
    std::optional<std::vector<testjson::Value>> records = testjson::parseLines(run.out);
    ASSERT_TRUE(records) << run.out;
    for (const testjson::Value& r : *records) {
      // Only members directly inside the sample are compared. A member of a nested archive has
      // more than one container, and the archiver leaves that inner archive packed.
      if (r["type"].string != "file" || r["containers"].isNull() || r["containers"].array.size() != 1) {
        continue;
      }
      const fs::path file = unpacked / r["member"].string;
      if (!fs::is_regular_file(file)) continue;
      EXPECT_EQ(r["sha256"].string, sha256Of(file)) << r["member"].string;
      // An LZH member stores a 16-bit CRC, four hex digits; ZIP and ARJ store 32 bits, eight
      // digits.
      EXPECT_EQ(r["stored_crc"].string.size(), archive.extension() == ".LZH" ? 4u : 8u);
      EXPECT_FALSE(r["method"].isNull());
      EXPECT_GE(r["packed_size"].number, 0);
      EXPECT_TRUE(r["crc_matched"].boolean) << r["member"].string;
      ++compared;
    }
  }
  // The loop skips whatever it cannot pair, so this count keeps the test from passing with nothing
  // compared.
  EXPECT_GT(compared, 20);
}

TEST(ArchiveDigests, AMemberWhoseCrcFailsSaysSoAndAHostFileSaysNothing) {
  archive_test::ZipMember bad = archive_test::stored("BAD.EXE", "MZ" + std::string(300, 'x'), 8);
  bad.statedCrc = 0x12345678;
  support::TempTree tree("AF");
  archive_test::writeWhole(tree.path("X.ZIP"), archive_test::zipArchive({bad}));
  archive_test::writeWhole(tree.path("HOST.EXE"), "MZ" + std::string(300, 'y'));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives", "--json"});
  std::optional<std::vector<testjson::Value>> records = testjson::parseLines(run.out);
  ASSERT_TRUE(records);
  int files = 0;
  for (const testjson::Value& r : *records) {
    if (r["type"].string != "file") continue;
    ++files;
    if (r["member"].string == "BAD.EXE") {
      EXPECT_EQ(r["stored_crc"].string, "12345678");
      EXPECT_EQ(r["method"].string, "Deflate");
      EXPECT_FALSE(r["crc_matched"].boolean);
      // Tells a stated false from a field that is null.
      EXPECT_FALSE(r["crc_matched"].isNull());
    } else {
      for (const char* field : {"packed_size", "method", "stored_crc", "crc_matched"}) {
        EXPECT_TRUE(r[field].isNull()) << field;
      }
    }
  }
  // One member and one host file, so both branches above were taken.
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace paksniff
