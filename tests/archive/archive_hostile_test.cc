// Hostile and damaged archives: each gives its one line on standard error,
// and the run completes with every other file listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::stored;
using archive_test::ZipMember;
using archive_test::zipArchive;

// Builds ZIPs in memory with one thing wrong in each, runs paksniff over them and checks both
// output streams and the exit status. A case supplies the archive's bytes and the report expected;
// expectLineAndTheRunGoesOn writes the archive beside a sound program and does the checking, for
// the hand-made table and the 7-Zip members alike. The last two tests run paksniff themselves: one
// for member names that try to leave the archive, which are no fault and give no report, and one
// for a damaged sample.
const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;

std::string program() { return fixtures::signatureFile(1); }

// Wraps from the inside out: nested(1) is a ZIP holding DEEP.EXE, and each further level puts the
// last one in as LEVEL.ZIP. The table wraps nested(9) once more to reach ten.
std::string nested(int depth) {
  std::string bytes = zipArchive({stored("DEEP.EXE", program())});
  for (int level = 1; level < depth; ++level) bytes = zipArchive({stored("LEVEL.ZIP", bytes)});
  return bytes;
}

// The archive is a function so that its bytes, 60 MiB of input for the bomb, are built only when
// the case runs.
struct HostileCase {
  const char* what;
  std::function<std::string()> archive;
  const char* report;  // in the stderr line after the archive's path
};

// Except for the truncated case, each archive also holds a sound OK.EXE, which must still be
// listed after the fault.
const HostileCase kCases[] = {
    {"zip bomb", [] {
       // 60 MiB stays below the 64 MiB limit, so the ratio is what gets reported. Deflate can just
       // pass 1000:1 on a run of equal bytes, its ceiling being about 1032:1.
       ZipMember bomb = stored("BOMB.EXE", std::string(60 << 20, '\0'), 8);
       return zipArchive({bomb, stored("OK.EXE", program())});
     }, "!BOMB.EXE: compression ratio beyond 1:1000"},
    {"member over 64 MiB", [] {
       ZipMember big = stored("BIG.EXE", program());
       // Only the stated size is large, 200 MiB over a small program, so the refusal has to come
       // from the header.
       big.statedSize = 200 << 20;
       return zipArchive({big, stored("OK.EXE", program())});
     }, "!BIG.EXE: larger than 64 MiB"},
    {"truncated", [] {
       std::string whole = zipArchive({stored("A.EXE", program()), stored("OK.EXE", program())});
       // The end of central directory record closes a ZIP, so dropping the second half loses it,
       // and with it the list of members.
       return whole.substr(0, whole.size() / 2);
     }, ": no end of central directory"},
    {"packed size past the end", [] {
       ZipMember lie = stored("LIE.EXE", program(), 8);
       // Both sizes state 1 MiB: the ratio is then 1:1 and the size below 64 MiB, which leaves the
       // missing data as the only fault.
       lie.statedPacked = 1 << 20;
       lie.statedSize = 1 << 20;
       return zipArchive({lie, stored("OK.EXE", program())});
     }, "!LIE.EXE: compressed data runs past the end of the archive"},
    {"size larger than the data", [] {
       ZipMember lie = stored("LIE.EXE", program(), 8);
       lie.statedSize = 5000;
       return zipArchive({lie, stored("OK.EXE", program())});
     }, "!LIE.EXE: compressed data cut short"},
    {"wrong CRC", [] {
       ZipMember wrong = stored("CRC.EXE", program(), 8);
       wrong.statedCrc = 0x12345678;
       return zipArchive({wrong, stored("OK.EXE", program())});
     }, "!CRC.EXE: CRC mismatch"},
    {"encrypted member", [] {
       ZipMember secret = stored("SECRET.EXE", program());
       // Bit 0 of the ZIP flags marks a member as encrypted.
       secret.flags = 1;
       return zipArchive({secret, stored("OK.EXE", program())});
     }, "!SECRET.EXE: encrypted"},
    {"method not read here", [] {
       ZipMember odd = stored("ODD.EXE", program(), 9);
       // The bytes are no real stream; the member is to be turned down by its method number.
       odd.packed = "xxxx";
       return zipArchive({odd, stored("OK.EXE", program())});
     }, "!ODD.EXE: compression method Deflate64 not read here"},
    {"nesting 10 deep", [] { return zipArchive({stored("LEVEL.ZIP", nested(9)), stored("OK.EXE", program())}); },
     "archive nested deeper than 4 levels, listed as a file"},
};

// X.ZIP holding `archive` beside GOOD.EXE: the one line `report` after the
// archive's path, and every other program listed (OK.EXE inside it too,
// unless `truncated`).
void expectLineAndTheRunGoesOn(const std::string& archive, const std::string& report, bool truncated) {
  support::TempTree tree("HA");
  archive_test::writeWhole(tree.path("X.ZIP"), archive);
  tree.file("GOOD.EXE", program());
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  const std::string line = "paksniff: " + tree.root() + "/X.ZIP";
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  // The path and the report are looked for separately, but the count below allows a single line,
  // so both must stand in it.
  EXPECT_NE(run.err.find(report), std::string::npos) << run.err;
  // One line per fault.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.out.find("GOOD.EXE"), std::string::npos);
  if (!truncated) {
    EXPECT_NE(run.out.find("OK.EXE"), std::string::npos) << run.out;
  }
}

TEST(HostileArchive, EachGivesItsLineAndTheRunGoesOn) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The truncated case is known by its name, so a new name in the table has to be changed here
    // too.
    expectLineAndTheRunGoesOn(c.archive(), c.report, std::string(c.what) == "truncated");
  }
}

// The same for members of the methods the libraries decode, as 7-Zip packs them.
TEST(HostileArchive, Bzip2LzmaAndXzMembersGiveTheirLineAndTheRunGoesOn) {
  if (archive_test::sevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  // Noise hardly compresses, so the packed stream stays long enough for the cuts below to take
  // away real data.
  const std::string data = program() + archive_test::noise(30000, 5);
  struct Case {
    const char* method;
    std::function<void(ZipMember&)> damage;
    const char* report;
  };
  // Halving or shortening the stream leaves its start intact and reads as cut short. The xz case
  // overwrites the six magic bytes at the front, so it reads as corrupt instead.
  const Case cases[] = {
      {"BZip2", [](ZipMember& m) { m.packed.resize(m.packed.size() / 2); }, "!P.EXE: compressed data cut short"},
      {"LZMA", [](ZipMember& m) { m.statedCrc = 0x12345678; }, "!P.EXE: CRC mismatch"},
      {"LZMA", [](ZipMember& m) { m.packed.resize(m.packed.size() - 100); }, "!P.EXE: compressed data cut short"},
      {"xz", [](ZipMember& m) { m.packed.replace(0, 6, "xxxxxx"); }, "!P.EXE: compressed data corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    archive_test::LocalMember packed = archive_test::sevenZipPacked(c.method, data);
    // Method 0 would mean 7-Zip stored the data, and the damage would never reach a decoder.
    ASSERT_NE(packed.method, 0);
    ZipMember member = archive_test::packedMember("P.EXE", data, packed);
    c.damage(member);
    expectLineAndTheRunGoesOn(zipArchive({member, stored("OK.EXE", program())}), c.report, false);
  }
}

TEST(HostileArchive, MemberPathsNeverLeadOutOfTheArchive) {
  const std::string longName(300, 'L');
  support::TempTree tree("HN");
  archive_test::writeWhole(tree.path("NAMES.ZIP"), zipArchive({
      stored("../../ESCAPE.EXE", program()),
      stored("/ABS.EXE", program()),
      stored("C:\\DOS\\DRIVE.EXE", program()),
      stored("CTL\x01\x1b[2J.EXE", program()),
      stored(longName + ".EXE", program()),
  }));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("ESCAPE.EXE"), std::string::npos);
  EXPECT_NE(run.out.find("ABS.EXE"), std::string::npos);
  // The drive C: becomes an ordinary directory, C~1, below the archive's own name.
  EXPECT_NE(run.out.find("\\NAMES.ZIP\\C~1\\DOS\\"), std::string::npos) << run.out;
  // The 300 letters are cut to a DOS 8.3 name: six of them, then ~1.
  EXPECT_NE(run.out.find("LLLLLL~1.EXE"), std::string::npos);
  // The two control bytes and the bracket are dropped, leaving CTL2J, and ~1 marks the name as
  // changed.
  EXPECT_NE(run.out.find("CTL2J~1.EXE"), std::string::npos) << run.out;
  // Printed raw, ESC [2J would clear the user's terminal.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x01'), std::string::npos);
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n') > 0, true);
  // Every program counted, all inside the archive's directory.
  EXPECT_NE(run.out.find("Total = 5"), std::string::npos) << run.out;
}

TEST(HostileArchive, TheDamagedSampleIsReportedAndTheRunGoesOn) {
  const fs::path damaged = kSamples / "GO.ZIP";
  if (!fs::exists(damaged)) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  support::TempTree tree("HD");
  fs::copy_file(damaged, tree.path("GO.ZIP"));
  tree.file("GOOD.EXE", program());
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  // The colon right after the path shows that the report is about the archive itself; a member's
  // report has an exclamation mark and its name there.
  EXPECT_NE(run.err.find("paksniff: " + tree.root() + "/GO.ZIP: "), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.out.find("GOOD.EXE"), std::string::npos);
}

}  // namespace
}  // namespace paksniff
