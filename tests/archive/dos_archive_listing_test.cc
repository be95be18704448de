// ARC archives arc makes, files mscompress packs and KWAJ files list as
// the same files unpacked into a directory of the container's name would,
// line for line; the formats known by their marks are named once on
// standard error and listed as the files they are; and hostile containers
// each give their line while the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <sstream>

#include "archive/archive_test_support.h"
#include "archive/dos_archive_writers.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::entryLines;
using archive_test::quoted;
using archive_test::readWhole;
using archive_test::runPaksniff;
using archive_test::shell;
using archive_test::writeWhole;

// Repeats numbered lines of 22 or 23 bytes, so the text starts over after 89 lines, or 2037 bytes,
// which gives compressors long matches to find. The loop adds whole lines until there is enough,
// and the cut to exactly `size` bytes may end inside a line.
std::string words(size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n) out += "program " + std::to_string(n % 89) + " of the set\r\n";
  return out.substr(0, size);
}

// Gives the same bytes on every run, since the seed is fixed. The unsigned arithmetic wraps at 32
// bits, and the top byte is taken because the low bits of such a generator repeat after very few
// steps.
std::string randomBytes(size_t size) {
  std::string out(size, '\0');
  uint32_t seed = 11;
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// The listings, as every file and with dates (/A /V), of `packed` with
// --archives and of `unpacked` without, and what --archives said.
struct Listings {
  std::vector<std::string> inside, outside;
  std::string err;
};
// Both runs take the same switches apart from --archives, so any difference between the two lists
// comes from reading containers. The checks here are not fatal: the listings are returned even
// after a failure, and the caller's comparison still shows what differed.
Listings listBoth(const support::TempTree& packed, const support::TempTree& unpacked) {
  support::ProcessResult inside = runPaksniff({packed.root() + "/*.*", "/L", "/A", "/V", "--archives"});
  support::ProcessResult outside = runPaksniff({unpacked.root() + "/*.*", "/L", "/A", "/V"});
  EXPECT_TRUE(inside.exited && outside.exited);
  EXPECT_EQ(inside.status, 0) << inside.err;
  return {entryLines(inside.out), entryLines(outside.out), inside.err};
}

// Programs and text that arc packs each way: stored, packed, squeezed and
// crunched.
TEST(DosArchiveListing, AnArcListsAsItsFilesUnpackedByNomarchAndByArc) {
  if (!archive_test::haveTool("arc") || !archive_test::haveTool("nomarch")) {
    GTEST_SKIP() << "Debian's arc and nomarch are not installed";
  }
  support::TempTree files("AF"), packed("AP");
  files.file("LZ91.EXE", fixtures::signatureFile(2) + words(4000));
  files.file("PKLITE.EXE", fixtures::signatureFile(4) + archive_test::noise(8000, 5));
  // The 0x90 is the byte that marks a run in ARC's run-length coding, so it has to be escaped as
  // 0x90 0. The 200 x's fit one run, while the 300 y's need two, of 255 and 45, because a count is
  // one byte.
  files.file("SHRINK.COM", fixtures::signatureFile(11).substr(0, 8) + "\x90" + std::string(200, 'x') +
                               "hello world" + std::string(300, 'y'));
  // Random bytes leave arc nothing to shorten, which is how a large member comes to be stored.
  files.file("ICE.COM", fixtures::signatureFile(17).substr(0, 16) + randomBytes(5000));
  files.file("PLAIN.EXE", fixtures::plainExe(3000));
  files.file("README.TXT", words(20000));
  // Runs from inside the directory so that arc is given bare file names. A failure ends the test,
  // as everything below needs the archive.
  ASSERT_EQ(shell("cd " + quoted(files.root()) + " && arc a " + quoted(packed.path("SET.ARC")) +
                  " LZ91.EXE PKLITE.EXE SHRINK.COM ICE.COM PLAIN.EXE README.TXT >/dev/null"),
            0);
  std::set<int> methods;
  for (const auto& m : archive_test::arcMembers(readWhole(packed.path("SET.ARC")))) methods.insert(m.method);
  // Checks the test's own material: if arc chose other methods for these files, the listings could
  // still agree while one of the decoders went untried.
  EXPECT_EQ(methods, (std::set<int>{2, 3, 4, 8}));
  // arc stores the time to two seconds, as DOS does: the files unpacked get
  // the same.
  for (const char* unpack : {"nomarch -U", "arc x"}) {
    SCOPED_TRACE(unpack);
    support::TempTree unpacked("AU");
    // The directory takes the archive's name, so a file unpacked into it has the same path below
    // the root as the member has inside the archive: SET.ARC, then the file name.
    unpacked.dir("SET.ARC");
    ASSERT_EQ(shell("cd " + quoted(unpacked.path("SET.ARC")) + " && " + unpack + " " +
                    quoted(packed.path("SET.ARC")) + " >/dev/null 2>&1"),
              0);
    Listings l = listBoth(packed, unpacked);
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.inside, l.outside);
    // Two empty listings would be equal as well, so the count of the six files put in is checked
    // too.
    EXPECT_EQ(l.inside.size(), 6u);
    // Without /A, the programs alone.
    support::ProcessResult programs = runPaksniff({packed.root() + "/", "/L", "--archives"});
    support::ProcessResult unpackedPrograms = runPaksniff({unpacked.root() + "/", "/L"});
    EXPECT_EQ(entryLines(programs.out), entryLines(unpackedPrograms.out));
    // Again a guard against two empty lists that agree. README.TXT is no program, so fewer than
    // six lines are acceptable here.
    EXPECT_GE(entryLines(programs.out).size(), 4u) << programs.out;
  }
}

// SETUP.EX_ keeps its last letter, PROG.EX_ does not (mscompress keeps
// none), TOOL.CO_ is KWAJ with its name stored: each is a directory of its
// own name holding the file expanded, of its container's time.
TEST(DosArchiveListing, CompressedFilesListAsTheirExpandedFiles) {
  if (!archive_test::haveTool("mscompress")) GTEST_SKIP() << "Debian's mscompress is not installed";
  support::TempTree files("MF"), packed("MP"), unpacked("MU");
  const std::string setup = fixtures::signatureFile(3) + words(9000);
  const std::string prog = fixtures::signatureFile(5);
  const std::string tool = fixtures::signatureFile(9) + words(40000);
  files.file("SETUP.EXE", setup);
  files.file("PROG.EXE", prog);
  ASSERT_EQ(shell("cd " + quoted(files.root()) + " && mscompress SETUP.EXE PROG.EXE"), 0);
  // mscompress adds an underscore to the whole name; the files are stored below under the DOS
  // form, with the underscore in place of the last letter.
  std::string setupPacked = readWhole(files.path("SETUP.EXE_"));
  // Byte 9 of an SZDD header, after the eight bytes of the mark and the method byte, holds the
  // letter the underscore replaced. With 'E' here, SETUP.EX_ expands to SETUP.EXE; PROG's byte is
  // left alone, so its member keeps the name PROG.EX_.
  setupPacked[9] = 'E';
  const time_t stamp = 741500000;  // 1993-07-01
  // The three containers are a minute apart, so a member listed with the time of another container
  // would show up as a difference.
  packed.file("DISK1/SETUP.EX_", setupPacked, 0644, stamp);
  packed.file("DISK1/PROG.EX_", readWhole(files.path("PROG.EXE_")), 0644, stamp + 60);
  // Size, name and extension set the flags 0x01, 0x08 and 0x10. Their fields take 4, 5 and 4
  // bytes, zero ends included, so the data starts at 14 + 13 = 27.
  archive_test::KwajFile kwaj;
  kwaj.method = 4;
  // The program is longer than 32768 bytes, so it takes more than one block, and each later block
  // can only be expanded with the one before it as its window.
  kwaj.data = archive_test::mszip(tool, true);
  kwaj.size = static_cast<int64_t>(tool.size());
  kwaj.name = "TOOL";
  kwaj.extension = "COM";
  packed.file("DISK1/TOOL.CO_", archive_test::kwajBytes(kwaj), 0644, stamp + 120);
  unpacked.file("DISK1/SETUP.EX_/SETUP.EXE", setup, 0644, stamp);
  unpacked.file("DISK1/PROG.EX_/PROG.EX_", prog, 0644, stamp + 60);
  unpacked.file("DISK1/TOOL.CO_/TOOL.COM", tool, 0644, stamp + 120);
  // Comes after the files are written, because creating a file in a directory changes the
  // directory's own time.
  for (const char* dir : {"DISK1/SETUP.EX_", "DISK1/PROG.EX_", "DISK1/TOOL.CO_"}) unpacked.setTime(dir, stamp);
  Listings l = listBoth(packed, unpacked);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.inside, l.outside);
  EXPECT_EQ(l.inside.size(), 3u);
  // msexpand expands each as the listing's member holds it.
  for (const char* name : {"SETUP.EX_", "PROG.EX_"}) {
    // The same scratch file X serves both rounds; the shell's redirection empties it before each.
    ASSERT_EQ(shell("cd " + quoted(packed.path("DISK1")) + " && msexpand < " + name + " > " + quoted(files.path("X"))), 0);
    EXPECT_EQ(readWhole(files.path("X")), std::string(name) == "PROG.EX_" ? prog : setup);
  }
}

// Splits standard error into lines without their newlines and sorts them, so that a test does not
// depend on the order in which files are visited. Empty text gives an empty list.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each format known by its marks: one line, and the file listed as it is;
// `file` tells each mark it knows as the same format.
TEST(DosArchiveListing, FormatsKnownByTheirMarksAreNamedAndListedAsFiles) {
  support::TempTree packed("KP");
  // The texts looked for in what `file` prints. DWC has no entry, so `file` is not asked about it,
  // though paksniff must still name it.
  const std::map<std::string, std::string> kFileSays = {
      {"ZOO", "Zoo archive"}, {"HA", "HA archive"},   {"SQZ", "Squeeze It archive"},
      {"HYP", "HYP archive"}, {"UC2", "UC2 archive"}, {"ACE", "ACE archive"},
  };
  for (const auto& [format, head] : archive_test::markedHeads(6000)) packed.file("SET." + format, head);
  packed.file("GOOD.EXE", fixtures::signatureFile(1));
  support::ProcessResult plain = runPaksniff({packed.root() + "/*.*", "/A", "/V"});
  support::ProcessResult inside = runPaksniff({packed.root() + "/*.*", "/A", "/V", "--archives"});
  EXPECT_EQ(inside.status, 0);
  EXPECT_EQ(entryLines(inside.out), entryLines(plain.out));
  // Without --archives the marks must not be mentioned at all.
  EXPECT_EQ(plain.err, "");
  std::vector<std::string> expected;
  for (const auto& [format, head] : archive_test::markedHeads(6000)) {
    // Needs no sorting: the map yields its formats in order from ACE to ZOO, and the lines differ
    // first at the format's name. Adding a format whose name begins with another's could break
    // this.
    expected.push_back("paksniff: " + packed.path("SET." + format) + ": " + format + " archive: not read");
  }
  // Comparing the whole list also proves that no format is named twice and that GOOD.EXE draws no
  // line.
  EXPECT_EQ(sortedLines(inside.err), expected);
  if (archive_test::haveTool("file")) {
    for (const auto& [format, says] : kFileSays) {
      support::TempTree out("FI");
      shell("file -b " + quoted(packed.path("SET." + format)) + " > " + quoted(out.path("o")));
      EXPECT_NE(readWhole(out.path("o")).find(says), std::string::npos) << format << ": " << readWhole(out.path("o"));
    }
  }
  // Inside a ZIP, a small member is told by its marks too.
  support::TempTree nested("KN");
  // ZOO is told by its first bytes but DWC by a trailer in its last 27, so this pair needs both
  // ends of a member to be looked at. A key that markedHeads() lacks would quietly give an empty
  // member.
  nested.file("SETS.ZIP", archive_test::zipArchive({archive_test::stored("IN.ZOO", archive_test::markedHeads(3000)["ZOO"]),
                                                    archive_test::stored("IN.DWC", archive_test::markedHeads(3000)["DWC"])}));
  support::ProcessResult deep = runPaksniff({nested.root() + "/", "/L", "--archives"});
  // In sorted order, IN.DWC comes first although the ZIP holds IN.ZOO first.
  EXPECT_EQ(sortedLines(deep.err),
            (std::vector<std::string>{"paksniff: " + nested.path("SETS.ZIP") + "!IN.DWC: DWC archive: not read",
                                      "paksniff: " + nested.path("SETS.ZIP") + "!IN.ZOO: ZOO archive: not read"}));
}

// The file next to the hostile one (GOOD.EXE) and the intact member
// (OK.EXE, where the container holds one) are listed; the fault is one line.
struct HostileCase {
  const char* what;
  const char* name;
  // A function, so that a container is built only when its case runs.
  std::function<std::string()> container;
  const char* report;  // after the container's path
  // False for SZDD and KWAJ, which hold a single file and so have no room for an intact member
  // beside the bad one.
  bool listsOk = true;
};

std::string program() { return fixtures::signatureFile(1); }
archive_test::ArcMember ok() { return archive_test::arcMember("OK.EXE", program(), 2); }

// Writes the 14-byte header and then the data as literals only: a flag byte of 0xFF says that the
// next eight items are plain bytes. Sixteen bytes of data thus become 14 + 2 * 9 = 32. The stated
// size is written as given, true or not, and the last group may be shorter than eight.
std::string szddOf(const std::string& data, uint32_t statedSize, char method = 'A') {
  std::string out("SZDD\x88\xF0\x27\x33", 8);
  out += method;
  out += 'E';
  archive_test::put32(out, statedSize);
  for (size_t i = 0; i < data.size(); i += 8) out += "\xFF" + data.substr(i, 8);
  return out;
}

// Each ARC case puts the intact member first and spoils one thing after it, so the expected line
// can have only one cause.
const HostileCase kCases[] = {
    {"ARC: compressed size past the end", "X.ARC", [] {
       // Both sizes say 1 MiB: far more than the archive holds, yet below the 64 MiB limit, so it
       // is the end of the archive that stops the reader and not the limit.
       archive_test::ArcMember lie = archive_test::arcMember("LIE.EXE", program(), 9);
       lie.statedPacked = 1 << 20;
       lie.statedSize = 1 << 20;
       return archive_test::arcArchive({ok(), lie});
     }, "X.ARC!LIE.EXE: compressed data runs past the end of the archive"},
    {"ARC: original size larger than the data", "X.ARC", [] {
       archive_test::ArcMember lie = archive_test::arcMember("LIE.EXE", program(), 3);
       lie.statedSize = 5000;
       return archive_test::arcArchive({ok(), lie});
     }, "X.ARC!LIE.EXE: compressed data cut short"},
    {"ARC: original size past every limit", "X.ARC", [] {
       archive_test::ArcMember lie = archive_test::arcMember("BIG.EXE", program(), 9);
       // The field is 64 bits wide, so this stays 4294967295 and is not taken for the -1 that
       // means no lie.
       lie.statedSize = 0xFFFFFFFF;
       return archive_test::arcArchive({ok(), lie});
     }, "X.ARC!BIG.EXE: larger than 64 MiB"},
    {"ARC: wrong CRC", "X.ARC", [] {
       archive_test::ArcMember wrong = archive_test::arcMember("CRC.EXE", program(), 3);
       // One flipped bit is enough. The data and both sizes are true, so the member unpacks fully
       // before the check fails.
       wrong.statedCrc = archive_test::lzhCrc16(program()) ^ 1;
       return archive_test::arcArchive({ok(), wrong});
     }, "X.ARC!CRC.EXE: CRC mismatch"},
    {"ARC: the crunching of the first versions", "X.ARC", [] {
       // The four x's stand for compressed data of a method the writer cannot make; arcPacked()
       // passes them on unchanged. The two PAK cases do the same.
       return archive_test::arcArchive({ok(), archive_test::arcMember("OLD.EXE", program(), 5, "xxxx")});
     }, "X.ARC!OLD.EXE: compression method 5 not read here"},
    {"PAK: crushed", "X.PAK", [] {
       return archive_test::arcArchive({ok(), archive_test::arcMember("CRUSH.EXE", program(), 10, "xxxx")});
     }, "X.PAK!CRUSH.EXE: compression method 10 not read here"},
    {"PAK: distilled", "X.PAK", [] {
       return archive_test::arcArchive({ok(), archive_test::arcMember("DISTIL.EXE", program(), 11, "xxxx")});
     }, "X.PAK!DISTIL.EXE: compression method 11 not read here"},
    {"ARC: a damaged header after a member", "X.ARC", [] {
       // After the marker come a method byte of 0x63 and 32 more bytes, 34 in all. That is longer
       // than a 29-byte header, so the case is one of damage and not of an archive cut short.
       return archive_test::arcMemberBytes(ok()) + "\x1A\x63 garbage garbage garbage garbage";
     }, "X.ARC: damaged member header after member 1"},
    {"ARC: cut inside a header", "X.ARC", [] { return archive_test::arcMemberBytes(ok()) + "\x1A\x08OK"; },
     "X.ARC: truncated"},
    {"ARC: one header again and again", "X.ARC", [] {
       std::string out = archive_test::arcMemberBytes(ok());
       // An empty member is a header alone, 29 bytes, so the 50000 copies come to 1450000 bytes.
       // The repeats must still give one line in total, not one each.
       const std::string again = archive_test::arcMemberBytes(archive_test::arcMember("A.EXE", "", 2));
       for (int i = 0; i < 50000; ++i) out += again;
       return out;
     }, "X.ARC!A.EXE: a second member of this name"},
    {"SZDD: a size larger than the data", "X.EX_", [] { return szddOf(program(), 100000); },
     "X.EX_!X.EXE: compressed data cut short", false},
    {"SZDD: a size past every limit", "X.EX_", [] { return szddOf(program(), 0xFFFFFFFF); },
     "X.EX_!X.EXE: larger than 64 MiB", false},
    {"SZDD: a method of no coding", "X.EX_", [] { return szddOf(program(), 2048, 'B'); },
     "X.EX_!X.EXE: compression method B not read here", false},
    {"KWAJ: data that starts inside the header", "X.EX_", [] {
       archive_test::KwajFile k;
       k.data = program();
       k.size = 2048;
       k.name = "X";
       // The size and name fields take 6 bytes after the fixed 14, so the data really starts at
       // 20, and 16 points into the middle of the size.
       k.statedOffset = 16;
       return archive_test::kwajBytes(k);
     }, "X.EX_: damaged header", false},
    {"KWAJ: data past the end", "X.EX_", [] {
       archive_test::KwajFile k;
       k.data = program();
       // The largest offset the 16-bit field can hold is 65535, so 60000 is written unchanged.
       k.statedOffset = 60000;
       return archive_test::kwajBytes(k);
     }, "X.EX_: damaged header", false},
    {"KWAJ: a field whose length runs past the data", "X.EX_", [] {
       archive_test::KwajFile k;
       k.data = program();
       k.extra = std::string(300, 'x');
       // The field's length says 300 while the data is said to start 100 bytes into it: the field
       // would end at 316, past the stated start at 116.
       k.statedOffset = 14 + 2 + 100;
       return archive_test::kwajBytes(k);
     }, "X.EX_: damaged header", false},
    {"KWAJ: a name without its end", "X.EX_", [] {
       archive_test::KwajFile k;
       k.data = program();
       // kwajBytes() does write the closing zero, but only after 15 characters, beyond the eight
       // that a DOS name allows.
       k.name = "LONGERTHANEIGHT";
       return archive_test::kwajBytes(k);
     }, "X.EX_: damaged header", false},
    {"KWAJ: LZH", "X.EX_", [] {
       archive_test::KwajFile k;
       // No name is given, so the report uses the container's own name for the member.
       k.method = 3;
       k.data = program();
       k.size = 2048;
       return archive_test::kwajBytes(k);
     }, "X.EX_!X.EX_: compression method 3 not read here", false},
    {"KWAJ: MSZIP that is not Deflate", "X.EX_", [] {
       archive_test::KwajFile k;
       k.method = 4;
       // The first 0xFF after "CK" sets both bits of the block type, a value Deflate reserves, so
       // decoding fails at the first block.
       k.data = "CK" + std::string(600, '\xFF');
       k.size = 2048;
       k.name = "X";
       k.extension = "EXE";
       return archive_test::kwajBytes(k);
     }, "X.EX_!X.EXE: compressed data corrupt", false},
};

TEST(DosArchiveHostile, EachGivesItsLineAndTheRunGoesOn) {
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.what);
    support::TempTree tree("DH");
    writeWhole(tree.path(c.name), c.container());
    tree.file("GOOD.EXE", program());
    support::ProcessResult run = runPaksniff({tree.root() + "/", "/L", "--archives"});
    // Fatal, so a run that crashes or hangs ends the whole loop; the checks after it let the
    // remaining cases go on.
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    // Compares all of standard error, so a second line for the same fault fails too. The report
    // begins with the container's name, which lets path() turn it into the full path.
    EXPECT_EQ(run.err, "paksniff: " + tree.path(c.report) + "\n");
    EXPECT_NE(run.out.find("GOOD.EXE"), std::string::npos);
    if (c.listsOk) {
      EXPECT_NE(run.out.find("OK.EXE"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace paksniff
