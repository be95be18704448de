// An archive lists as the same files unpacked into a directory of the same
// name would: line for line, but for the directory texts of the boxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_test_support.h"
#include "support/corpus_manifest.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::entryLines;
using archive_test::quoted;
using archive_test::runPaksniff;
using archive_test::shell;

// Runs the built binary over two temporary trees, one holding a packed archive and listed with
// --archives, the other holding a directory of the archive's name with the same files and listed
// without it, then compares the entry lines. expectListingAsUnpacked does this for one archive,
// and the manifest and single-archive format tests go through it. Nested and mixed cases build
// both trees themselves. Archives are packed and unpacked by external tools through shell(), so
// most tests depend on what is installed. Since entryLines drops the box lines, directory paths
// are checked separately in the raw output.
const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;

// How each format's own tool unpacks into the current directory.
std::string unpackCommand(const std::string& format, const fs::path& archive) {
  // The command runs after a cd into the target directory, so a relative archive path would be
  // looked up there and not where the test started.
  if (format == "zip") return "unzip -qq -o " + quoted(archive);
  if (format == "lzh") return "lhasa -xq " + quoted(archive);
  if (format == "arj") return "arj x -y " + quoted(archive) + " >/dev/null";
  if (format == "7z") return "7zz x -bso0 -bsp0 " + quoted(archive.string());
  // Any format not named above ends here, "iso" and "tar" among them. An unknown name is not
  // refused at this point; it shows up when the unpack command fails.
  return "bsdtar -xf " + quoted(archive);
}

// Lists `archive` with --archives and its files put by `unpack` (a shell
// command run there) into a directory of the archive's name; both listings'
// entry lines. `programs`, when known, is how many lines the listing must have.
void expectListingAsUnpacked(const fs::path& archive, const std::string& unpack, int programs) {
  // Two trees are needed because the archive and the directory standing in for it have the same
  // name and could not lie side by side in one.
  support::TempTree packed("AP"), unpacked("AU");
  const std::string name = archive.filename().string();
  fs::copy_file(archive, packed.path(name));
  unpacked.dir(name);
  // ASSERT_EQ returns from this helper only. A caller looping over archives goes on to its next
  // one.
  ASSERT_EQ(shell("cd " + quoted(unpacked.path(name)) + " && " + unpack), 0) << "unpacking " << archive;
  support::ProcessResult inside = runPaksniff({packed.root() + "/", "/L", "--archives"});
  support::ProcessResult outside = runPaksniff({unpacked.root() + "/", "/L"});
  ASSERT_TRUE(inside.exited && outside.exited);
  EXPECT_EQ(inside.status, 0) << inside.err;
  // An intact archive must raise no message, even when its listing agrees with the unpacked one.
  EXPECT_EQ(inside.err, "") << name;
  std::vector<std::string> lines = entryLines(inside.out);
  EXPECT_EQ(lines, entryLines(outside.out)) << name;
  // Equal listings could both be empty or short, so a known count is checked as well. The default
  // of -1 skips this, and the test for a negative comes before the cast to size_t, which would
  // turn -1 into a huge number.
  if (programs >= 0) {
    EXPECT_EQ(lines.size(), static_cast<size_t>(programs)) << name;
  }
}

// The same, with the files unpacked by `format`'s own tool.
void expectSameListing(const fs::path& archive, const std::string& format, int programs = -1) {
  expectListingAsUnpacked(archive, unpackCommand(format, archive), programs);
}

TEST(ArchiveListing, EveryIntactSampleListsAsItsUnpackedFiles) {
  std::map<std::string, std::string> manifest;
  std::ifstream in(kSamples / "MANIFEST.tsv");
  if (!in) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  std::string line;
  // The first line is read and dropped so that the loop does not take it for a sample.
  std::getline(in, line);
  int listed = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    // Empty fields in the middle keep their place, which the fixed indexes below rely on: "a\t\tb"
    // gives three fields. A tab at the very end adds none.
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    // Index 10 is the highest one read below, so a row needs at least 11 fields. A shorter row
    // ends the whole test.
    ASSERT_GE(fields.size(), 11u);
    const std::string& format = fields[6];
    // The damaged one and the self-extractor are tested apart.
    if (fields[10].find("damaged") != std::string::npos || format.rfind("sfx", 0) == 0) continue;
    // Only arj is looked for first. A sample whose other tool is absent fails at unpacking.
    if (format == "arj" && !archive_test::haveTool("arj")) continue;
    SCOPED_TRACE(fields[0]);
    // Field 8 is the expected number of entry lines; std::stoi throws, and so fails the test, if
    // it does not begin with a number.
    expectSameListing(kSamples / fields[0], format, std::stoi(fields[8]));
    ++listed;
  }
  // Guards against a manifest that lost its rows, which would otherwise pass with nothing
  // compared. Skipped rows do not count towards the 14.
  EXPECT_GE(listed, 14);
}

// Archives built here from a small tree of programs in folders.
class BuiltArchives : public ::testing::Test {
 protected:
  // Four programs at three depths and one text. The text gets no entry line, which is why the
  // tests below expect 4 and not 5.
  void SetUp() override {
    files_.file("PKL.EXE", fixtures::signatureFile(1));
    files_.file("GAMES/LZ.EXE", fixtures::signatureFile(3));
    files_.file("GAMES/OLD/PLAIN.COM", fixtures::plainCom(300));
    files_.file("GAMES/OLD/TINY.COM", fixtures::signatureFile(9));
    files_.file("README.TXT", "text");
  }
  // The cd makes the packers record names relative to the tree, as in GAMES/LZ.EXE, without the
  // temporary root in front.
  std::string build(const std::string& command) {
    return "cd " + quoted(files_.root()) + " && " + command;
  }
  support::TempTree files_{"AF"};
  // Archives are written outside files_, so that packing "." cannot take in the archive being made
  // or one made before it.
  support::TempTree out_{"AO"};
};

TEST_F(BuiltArchives, SevenZipIsoAndTarGzListAsTheirFiles) {
  struct Case {
    const char* name;
    const char* format;
    std::string command;
  };
  const Case cases[] = {
      {"SET.7Z", "7z", "7zz a -bso0 -bsp0 " + quoted(out_.path("SET.7Z")) + " ."},
      {"DISC.ISO", "iso", "genisoimage -quiet -J -R -o " + quoted(out_.path("DISC.ISO")) + " ."},
      {"SET.TGZ", "tar", "tar czf " + quoted(out_.path("SET.TGZ")) + " ."},
      {"SET.ZIP", "zip", "zip -qr " + quoted(out_.path("SET.ZIP")) + " ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shell(build(c.command)), 0);
    expectSameListing(out_.path(c.name), c.format, 4);
  }
}

// ZIPs of the methods the libraries decode, by 7-Zip and by Info-ZIP's zip,
// list as the files they were made of; among them a program of 1.5 MiB,
// more than one bzip2 block.
TEST_F(BuiltArchives, Bzip2LzmaAndXzZipsListAsTheirFiles) {
  const std::string sevenZip = archive_test::sevenZip();
  if (sevenZip.empty()) GTEST_SKIP() << "7-Zip is not installed";
  // 3 << 19 is 1,572,864 bytes, and a bzip2 block holds at most 900,000, so this member needs at
  // least two. The fixture is built anew for each test, so the extra file does not change the
  // counts elsewhere.
  files_.file("BIG/HUGE.EXE", fixtures::signatureFile(1) + archive_test::noise(3 << 19, 7));
  struct Case {
    const char* name;
    // The method number the local headers must carry: 12 for bzip2, 14 for LZMA, 95 for xz.
    uint16_t method;
    std::string command;
  };
  const Case cases[] = {
      {"BZ.ZIP", 12, sevenZip + " a -tzip -mm=BZip2 -bso0 -bsp0 " + quoted(out_.path("BZ.ZIP")) + " ."},
      {"LZ.ZIP", 14, sevenZip + " a -tzip -mm=LZMA -bso0 -bsp0 " + quoted(out_.path("LZ.ZIP")) + " ."},
      {"XZ.ZIP", 95, sevenZip + " a -tzip -mm=xz -bso0 -bsp0 " + quoted(out_.path("XZ.ZIP")) + " ."},
      {"ZB.ZIP", 12, "zip -qr -Z bzip2 " + quoted(out_.path("ZB.ZIP")) + " ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(shell(build(c.command)), 0);
    int ofMethod = 0;
    bool bigOfMethod = false;
    // Shows that the packer really used the method asked for; otherwise the listing could agree
    // without that decoder ever running. localMembers stops at a header whose sizes come after the
    // data, which would leave the count below short.
    for (const auto& m : archive_test::localMembers(archive_test::readWhole(out_.path(c.name)))) {
      if (m.method != c.method) continue;
      ++ofMethod;
      bigOfMethod = bigOfMethod || m.name == "BIG/HUGE.EXE";
    }
    // The five programs must use the method. README.TXT is too short to gain from packing, so it
    // may be stored.
    EXPECT_GE(ofMethod, 5);
    EXPECT_TRUE(bigOfMethod);
    // The reference files are copied from the source tree, so no unpacking tool has to know these
    // methods. The "/." copies what the directory holds and not the directory itself.
    expectListingAsUnpacked(out_.path(c.name), "cp -r " + quoted(files_.root()) + "/. .", 5);
  }
}

TEST_F(BuiltArchives, ZipInZipInIsoListsAsNestedDirectories) {
  out_.dir("disc");
  ASSERT_EQ(shell(build("zip -qr " + quoted(out_.path("disc/INNER.ZIP")) + " GAMES PKL.EXE")), 0);
  // INNER.ZIP is removed once it is inside OUTER.ZIP. Left there, it would go onto the disc too
  // and its programs would be listed twice.
  ASSERT_EQ(shell("cd " + quoted(out_.path("disc")) + " && zip -q OUTER.ZIP INNER.ZIP && rm INNER.ZIP"), 0);
  ASSERT_EQ(shell("genisoimage -quiet -J -R -o " + quoted(out_.path("NEST.ISO")) + " " + quoted(out_.path("disc"))), 0);

  support::TempTree packed("NP"), unpacked("NU");
  fs::copy_file(out_.path("NEST.ISO"), packed.path("NEST.ISO"));
  unpacked.dir("NEST.ISO/OUTER.ZIP/INNER.ZIP");
  ASSERT_EQ(shell(build("cp -r GAMES PKL.EXE " + quoted(unpacked.path("NEST.ISO/OUTER.ZIP/INNER.ZIP")))), 0);
  support::ProcessResult inside = runPaksniff({packed.root() + "/", "/L", "--archives"});
  support::ProcessResult outside = runPaksniff({unpacked.root() + "/", "/L"});
  EXPECT_EQ(inside.err, "");
  EXPECT_EQ(entryLines(inside.out), entryLines(outside.out));
  // The entry lines alone would not show a flattened tree, so the full chain of containers is
  // looked for in a directory text.
  EXPECT_NE(inside.out.find("\\NEST.ISO\\OUTER.ZIP\\INNER.ZIP\\GAMES\\OLD\\"), std::string::npos);
}

TEST_F(BuiltArchives, JsonGivesAMemberAsTheArchivePathBangAndTheMemberPath) {
  ASSERT_EQ(shell(build("zip -qr " + quoted(out_.path("INNER.ZIP")) + " GAMES")), 0);
  ASSERT_EQ(shell("cd " + quoted(out_.root()) + " && zip -q OUTER.ZIP INNER.ZIP"), 0);
  support::ProcessResult run = runPaksniff({out_.root() + "/", "/L", "--archives", "--json"});
  EXPECT_EQ(run.err, "");
  // INNER.ZIP also lies in the same directory and gives records of its own, so the search is for
  // the whole path through OUTER.ZIP.
  EXPECT_NE(run.out.find("\"path\":\"" + out_.root() + "/OUTER.ZIP!INNER.ZIP!GAMES/OLD/TINY.COM\""),
            std::string::npos)
      << run.out;
}

TEST_F(BuiltArchives, AWalkMixesDirectoriesAndArchives) {
  // The same files, some in folders and some in archives, list alike.
  ASSERT_EQ(shell(build("zip -qr " + quoted(out_.path("GAMES.ZIP")) + " GAMES")), 0);
  support::TempTree mixed("MX"), plain("PL");
  fs::copy_file(out_.path("GAMES.ZIP"), mixed.path("GAMES.ZIP"));
  mixed.file("PKL.EXE", fixtures::signatureFile(1));
  plain.file("PKL.EXE", fixtures::signatureFile(1));
  // A plain directory bearing the archive's name, so both trees have the same entries at the top.
  plain.dir("GAMES.ZIP");
  ASSERT_EQ(shell(build("cp -r GAMES " + quoted(plain.path("GAMES.ZIP")))), 0);
  support::ProcessResult inside = runPaksniff({mixed.root() + "/", "/L", "--archives"});
  support::ProcessResult outside = runPaksniff({plain.root() + "/", "/L"});
  EXPECT_EQ(entryLines(inside.out), entryLines(outside.out));
  EXPECT_NE(inside.out.find("\\GAMES.ZIP\\GAMES\\OLD\\"), std::string::npos);
}

TEST(ArchiveListing, CodePage437NamesAreReadAsSuch) {
  // PKZIP on DOS stored names in code page 437: 0x82 is é, 0x9A is Ü.
  archive_test::ZipMember one = archive_test::stored("\x82T\x82.COM", fixtures::plainCom(100));
  // The literals are split because a hex escape takes every hex digit after it: the B and E of BER
  // and the C of COLE would be swallowed. The backslash inside the stored name must act as a
  // directory separator.
  archive_test::ZipMember two = archive_test::stored("\x9A" "BER\\\x82" "COLE.EXE", fixtures::signatureFile(1));
  support::TempTree packed("CP"), unpacked("CU");
  archive_test::writeWhole(packed.path("NAMES.ZIP"), archive_test::zipArchive({one, two}));
  // The same names in UTF-8, as they stand on disk: é is C3 A9 and Ü is C3 9C.
  unpacked.file("NAMES.ZIP/\xC3\xA9T\xC3\xA9.COM", one.data);
  unpacked.file("NAMES.ZIP/\xC3\x9C" "BER/\xC3\xA9" "COLE.EXE", two.data);
  support::ProcessResult inside = runPaksniff({packed.root() + "/", "/L", "--archives"});
  support::ProcessResult outside = runPaksniff({unpacked.root() + "/", "/L"});
  EXPECT_EQ(inside.err, "");
  EXPECT_EQ(entryLines(inside.out), entryLines(outside.out));
  // The listing shows names in capitals: é, stored as 0x82, comes out as É, which is 0x90 in code
  // page 437. Ü is a capital already and stays 0x9A.
  EXPECT_NE(inside.out.find("\x90T\x90.COM"), std::string::npos);
  EXPECT_NE(inside.out.find("\\NAMES.ZIP\\\x9A" "BER\\"), std::string::npos);
}

TEST(ArchiveListing, WithoutTheOptionAnArchiveIsAFile) {
  support::TempTree tree("NO");
  archive_test::writeWhole(tree.path("SET.ZIP"),
                           archive_test::zipArchive({archive_test::stored("A.EXE", fixtures::signatureFile(1))}));
  support::ProcessResult run = runPaksniff({tree.root() + "/", "/L"});
  // The name followed by a backslash would appear only if the archive had been entered as a
  // directory.
  EXPECT_EQ(run.out.find("SET.ZIP\\"), std::string::npos);
  EXPECT_EQ(run.out.find("A.EXE"), std::string::npos);
}

}  // namespace
}  // namespace paksniff

namespace paksniff {
namespace {

// On the command line an archive is named like a directory: with or without
// a trailing slash, it lists its members; without --archives it is a file.
TEST(ArchiveCommandLine, AnArchiveIsNamedLikeADirectory) {
  support::TempTree tree("PZ");
  tree.file("G.ZIP", archive_test::zipArchive({archive_test::stored("LZ91.EXE", fixtures::signatureFile(2))}));
  // runPaksniff sets no working directory, and the relative names tested here need one, so the
  // process is set up by hand with the same charset option.
  auto inCwd = [&](std::vector<std::string> args) {
    support::ProcessSetup setup;
    setup.program = PAKSNIFF_BINARY;
    setup.args = std::move(args);
    setup.args.push_back("--charset=cp437");
    setup.cwd = tree.root();
    return support::runProcess(setup);
  };
  const std::vector<std::string> member = {"LZ91.EXE           2,048   LZEXE v. 0.91  "};
  for (const char* arg : {"G.ZIP", "G.ZIP/", "./G.ZIP"}) {
    support::ProcessResult r = inCwd({"--archives", arg});
    EXPECT_EQ(r.status, 0) << arg << r.err;
    EXPECT_EQ(entryLines(r.out), member) << arg;
    // The heading gives the full DOS path whichever way the archive was named, so "./" and the
    // trailing slash leave no trace.
    EXPECT_NE(r.out.find("in " + tree.dosRoot() + "G.ZIP\\"), std::string::npos) << arg;
  }
  support::ProcessResult plain = inCwd({"G.ZIP/"});
  // Without --archives the trailing slash asks for a directory, and the file is refused with the
  // system's own error text.
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.err, "paksniff: cannot access 'G.ZIP/': Not a directory\n");
}

}  // namespace
}  // namespace paksniff
