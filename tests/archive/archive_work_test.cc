// What a run does with archives that cost too much or cannot be read in
// full: the work stays bounded, a member is classified only on bytes it
// really holds, every problem is said once and, with --json, recorded, and
// a record says where in the archives its file lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
#include "support/json_parse.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

using archive_test::stored;
using archive_test::ZipMember;
using archive_test::zipArchive;

// Builds odd ZIPs in memory with zipArchive, writes them into a temporary tree of each test's own
// and runs the binary over it. Three outputs are then held against each other: the listing, the
// messages on standard error and, with --json, the records that records() parses from standard
// output. False sizes and checksums come from the stated fields of ZipMember, which override what
// zipArchive would work out. Messages are counted with countOf and lineCount and not just looked
// for, so a repeated warning fails a test as surely as an absent one.
std::string program() { return fixtures::signatureFile(1); }

// Counts newlines, so a last line without one is left out: "a\nb\n" gives 2 and "a\nb" gives 1.
int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Output that does not parse is reported here and gives an empty list, so a caller's loop over the
// records then checks nothing more. An ASSERT cannot be used, since the function returns a value.
std::vector<testjson::Value> records(const support::ProcessResult& run) {
  std::string error;
  std::optional<std::vector<testjson::Value>> lines = testjson::parseLines(run.out, &error);
  EXPECT_TRUE(lines) << error << "\n" << run.out;
  return lines ? *lines : std::vector<testjson::Value>{};
}

// Ten members of `size` bytes of one program padded with zeros, deflated
// once and stored ten times over.
std::string tenPrograms(size_t size) {
  std::string data = program();
  // Zeros deflate to roughly a thousandth of their size, which makes a tiny archive state a huge
  // amount of data.
  data.resize(size, '\0');
  // Packed once and shared, since deflating the same megabytes ten times would only slow the test.
  // zipArchive takes a packed string that is not empty as it is, but still works out size and CRC
  // from the data.
  const std::string packed = archive_test::rawDeflate(data);
  std::vector<ZipMember> members;
  for (int i = 0; i < 10; ++i) {
    ZipMember m = stored("P" + std::to_string(i) + ".EXE", data, 8);
    m.packed = packed;
    members.push_back(m);
  }
  return zipArchive(members);
}

TEST(ArchiveWork, NestedArchivesDecodeInProportionToTheOutermostAndTheRunGoesOn) {
  // 10 x 10 x 10 archives of ten 8 MiB programs: every member within every
  // limit, 80 GB in all from a few hundred KB.
  std::string level = tenPrograms(8 << 20);
  // Each round puts ten copies of the archive so far into a new one. After three rounds there are
  // 1000 innermost archives of ten 8,388,608-byte programs, about 84 billion bytes. BOMB.ZIP is
  // then four archives deep, which is not deeper than the 4 levels allowed, so it is the decoding
  // limit that has to stop it.
  for (int depth = 0; depth < 3; ++depth) {
    std::vector<ZipMember> members;
    for (int i = 0; i < 10; ++i) members.push_back(stored("N" + std::to_string(i) + ".ZIP", level, 8));
    level = zipArchive(members);
  }
  support::TempTree tree("AW");
  archive_test::writeWhole(tree.path("BOMB.ZIP"), level);
  // An ordinary file beside the archive, to show that stopping the decoding does not end the run.
  tree.file("GOOD.EXE", program());
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("GOOD.EXE"), std::string::npos);
  // Many members meet the limit, but the message must come once for the outermost archive.
  EXPECT_EQ(countOf(run.err, "BOMB.ZIP: decoding stopped at 1000 times the archive's size"), 1) << run.err;
  // Not one of the programs fits in what the few KB of the archive allow.
  EXPECT_EQ(run.out.find("P0.EXE"), std::string::npos);
}

TEST(ArchiveWork, AMemberCutShortWhereTheClassifierReadsIsNotClassified) {
  // CUT.EXE states 5000 bytes and holds 300: the classifier's first read
  // reaches bytes the archive does not have. BAD.EXE is whole but its CRC
  // is wrong: it keeps its verdict and says so.
  ZipMember cut = stored("CUT.EXE", program().substr(0, 300));
  // Only the full size is false. The packed size is still taken from the 300 bytes held, so the
  // archive's own layout stays sound and the members after this one can be found.
  cut.statedSize = 5000;
  ZipMember crc = stored("BAD.EXE", program(), 8);
  crc.statedCrc = 0x12345678;
  support::TempTree tree("AC");
  archive_test::writeWhole(tree.path("X.ZIP"), zipArchive({cut, crc, stored("OK.EXE", program())}));

  support::ProcessResult listing = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.out.find("CUT.EXE"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("BAD.EXE"), std::string::npos);
  // BAD.EXE and OK.EXE count; the member cut short does not.
  EXPECT_NE(listing.out.find("Total = 2"), std::string::npos) << listing.out;
  // The search text ends after the colon, so the wording of the reason is left open while the
  // number of messages is fixed.
  EXPECT_EQ(countOf(listing.err, "X.ZIP!CUT.EXE: "), 1) << listing.err;
  EXPECT_EQ(countOf(listing.err, "X.ZIP!BAD.EXE: CRC mismatch"), 1) << listing.err;

  support::ProcessResult json = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives", "--json"});
  // The same tree that gives status 0 as a text listing gives 1 with --json, because errors were
  // recorded.
  EXPECT_EQ(json.status, 1);
  int problems = 0, fileErrors = 0;
  for (const testjson::Value& r : records(json)) {
    const std::string type = r["type"].string;
    // Two kinds of error record are told apart by "entry": "archive" for a problem also printed on
    // standard error, "file" for a member that got no verdict.
    if (type == "error" && r["entry"].string == "archive") ++problems;
    if (type == "error" && r["entry"].string == "file") {
      ++fileErrors;
      EXPECT_EQ(r["member"].string, "CUT.EXE");
      EXPECT_FALSE(r["reason"].isNull());
    }
    if (type == "file") {
      EXPECT_NE(r["member"].string, "CUT.EXE");
      if (r["member"].string == "BAD.EXE") {
        EXPECT_EQ(r["fault"].string, "CRC mismatch");
      } else {
        // OK.EXE is the member that gets here, so a fault must not spread from one member to its
        // neighbour.
        EXPECT_TRUE(r["fault"].isNull());
      }
    }
    if (type == "totals") {
      EXPECT_EQ(r["total"].number, 2);
      // The two counters are still running here, so this holds only if the totals record comes
      // after every error record.
      EXPECT_EQ(r["errors"].number, problems + fileErrors);
    }
  }
  // Every line on standard error is a record too.
  EXPECT_EQ(problems, lineCount(json.err)) << json.err;
  // Also makes sure that the checks on CUT.EXE inside the loop were reached at all.
  EXPECT_EQ(fileErrors, 1);
}

TEST(ArchiveWork, RecordsSayInWhichContainersAFileLies) {
  // Names with '!' in them, as real DOS names have, cannot be split from
  // `path`; the chain of containers and the member's own path can.
  const std::string inner = zipArchive({stored("SUB/EL!.COM", fixtures::plainCom())});
  support::TempTree tree("AP");
  archive_test::writeWhole(tree.path("OUT!.ZIP"),
                           zipArchive({stored("DIR/IN.ZIP", inner), stored("TOP.EXE", program())}));
  tree.file("HOST.EXE", program());
  support::ProcessResult run =
      archive_test::runPaksniff({tree.root() + "/", "/L", "--archives", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  int seen = 0;
  for (const testjson::Value& r : records(run)) {
    if (r["type"].string != "file") continue;
    ++seen;
    const testjson::Value& chain = r["containers"];
    // A file lying directly on disk has null for both fields, which tells it from a member without
    // looking at the path.
    if (r["path"].string.ends_with("/HOST.EXE")) {
      EXPECT_TRUE(chain.isNull());
      EXPECT_TRUE(r["member"].isNull());
    } else if (r["path"].string.ends_with("TOP.EXE")) {
      // ASSERT and not EXPECT, since the next line indexes the array.
      ASSERT_EQ(chain.array.size(), 1u);
      EXPECT_EQ(chain.array[0].string, tree.root() + "/OUT!.ZIP");
      EXPECT_EQ(r["member"].string, "TOP.EXE");
    } else {
      // Containers are listed from the outermost inwards. The first is a path on disk, and the
      // next is named by its path within the one before it.
      ASSERT_EQ(chain.array.size(), 2u) << r["path"].string;
      EXPECT_EQ(chain.array[0].string, tree.root() + "/OUT!.ZIP");
      EXPECT_EQ(chain.array[1].string, "DIR/IN.ZIP");
      EXPECT_EQ(r["member"].string, "SUB/EL!.COM");
      // This path has four '!' and would split into five pieces, though only three parts were
      // joined: two containers and a member.
      EXPECT_EQ(r["path"].string, tree.root() + "/OUT!.ZIP!DIR/IN.ZIP!SUB/EL!.COM");
    }
  }
  // HOST.EXE, TOP.EXE and EL!.COM. Without the count, a record that never came would go unnoticed.
  EXPECT_EQ(seen, 3);
}

TEST(ArchiveWork, ABatchFileLeavesMembersOutAndSaysHowManyOnce) {
  support::TempTree tree("AR");
  archive_test::writeWhole(tree.path("X.ZIP"), zipArchive({stored("DEMO386.EXE", program()),
                                                           stored("TWO.EXE", program())}));
  tree.file("HOST.EXE", program());
  support::ProcessResult run = archive_test::runPaksniff(
      {tree.root() + "/", "/L", "/R", "'PKLITE -O'", "--archives"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("HOST.EXE"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("DEMO386.EXE"), std::string::npos) << run.out;
  // The whole of standard error is compared, so one summary line must stand for both members and
  // nothing else may be said.
  EXPECT_EQ(run.err, "paksniff: 2 archive members left out of the list: a batch file cannot reach "
                     "files inside archives\n");
}

TEST(ArchiveWork, ACompressedTarInsideAZipIsOpenedAsAtTheTop) {
  // A .tgz larger than the first look at a member reaches.
  if (!archive_test::haveTool("tar") || !archive_test::haveTool("gzip")) GTEST_SKIP() << "no tar";
  support::TempTree tree("AT");
  // Letters drawn from 16 carry about 4 bits each, so 20,000 of them pack to around 10,000 bytes.
  // Repetitive data would shrink below the size the case needs.
  std::string big = program() + archive_test::noise(20000, 3);
  archive_test::writeWhole(tree.path("src/INNER.EXE"), big);
  ASSERT_EQ(archive_test::shell("cd " + archive_test::quoted(tree.path("src")) +
                                " && tar czf ../T.TGZ INNER.EXE"), 0);
  const std::string tgz = archive_test::readWhole(tree.path("T.TGZ"));
  // Checks the premise: a smaller .tgz would pass without testing anything beyond the first look.
  ASSERT_GT(tgz.size(), 4096u);
  // The loose program and the .tgz are removed so that INNER.EXE can be found only through X.ZIP.
  std::filesystem::remove_all(tree.path("src"));
  std::filesystem::remove(tree.path("T.TGZ"));
  archive_test::writeWhole(tree.path("X.ZIP"), zipArchive({stored("T.TGZ", tgz)}));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The .tgz counts as one directory level; the tar inside the gzip data adds none of its own.
  EXPECT_NE(run.out.find("\\X.ZIP\\T.TGZ\\"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("INNER.EXE"), std::string::npos) << run.out;
}

TEST(ArchiveWork, TooDeepANestingIsSaidOnceWhateverThePattern) {
  std::string bytes = zipArchive({stored("DEEP.EXE", program())});
  // Five rounds around the first archive make six in all, N.ZIP and five within it, which is past
  // the 4 levels the message names.
  for (int level = 1; level < 6; ++level) bytes = zipArchive({stored("LEVEL.ZIP", bytes)});
  support::TempTree tree("AD");
  archive_test::writeWhole(tree.path("N.ZIP"), bytes);
  // An empty pattern leaves the bare directory path, while "*.*" selects by name. Both must give
  // the same single message.
  for (const char* pattern : {"", "*.*"}) {
    SCOPED_TRACE(pattern);
    support::ProcessResult run =
        archive_test::runPaksniff({tree.root() + "/" + pattern, "/L", "--archives"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(countOf(run.err, "nested deeper than 4 levels"), 1) << run.err;
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
  }
}

TEST(ArchiveWork, AnArchiveThatCannotBeReadAtAllListsAsTheFileItIs) {
  support::TempTree tree("AJ");
  // Begins with the signature of a local header, so it looks like a ZIP, but the header fields are
  // filler and there is no central directory.
  archive_test::writeWhole(tree.path("JUNK.ZIP"), "PK\3\4" + std::string(100, 'x'));
  support::ProcessResult run = archive_test::runPaksniff({tree.root() + "/*.*", "/L", "--archives"});
  EXPECT_EQ(run.status, 0);
  // The archive's own name must appear as an entry, since none of its contents can be shown in its
  // place.
  EXPECT_NE(run.out.find("JUNK.ZIP"), std::string::npos) << run.out;
  EXPECT_EQ(countOf(run.err, "JUNK.ZIP: "), 1) << run.err;
  EXPECT_EQ(lineCount(run.err), 1) << run.err;
}

TEST(ArchiveWork, EachArchiveEnteredHasItsRecordBeforeItsMembersAndIsCountedByState) {
  ZipMember secret = stored("SECRET.EXE", program());
  // Bit 0 of the flags marks a member as encrypted. Its data is in fact plain, so the state must
  // come from the flag.
  secret.flags = 1;
  ZipMember odd = stored("ODD.EXE", program(), 9);
  // zipArchive packs nothing itself for methods other than 0 and 8, so bytes have to be given.
  // Their content does not matter where the method is not read.
  odd.packed = "xxxx";
  ZipMember big = stored("BIG.EXE", program());
  // States 209,715,200 bytes for a small member, so the limit must be applied to the size the
  // archive claims.
  big.statedSize = 200 << 20;
  const std::string inner = zipArchive({stored("IN.COM", fixtures::plainCom())});
  support::TempTree tree("AS");
  archive_test::writeWhole(tree.path("A.ZIP"), zipArchive({stored("P.EXE", program()), stored("D/I.ZIP", inner),
                                                           stored("README", "text")}));
  // One encrypted member is enough to give the archive that state, though OK.EXE beside it can be
  // read.
  archive_test::writeWhole(tree.path("E.ZIP"), zipArchive({secret, stored("OK.EXE", program())}));
  archive_test::writeWhole(tree.path("M.ZIP"), zipArchive({odd}));
  archive_test::writeWhole(tree.path("L.ZIP"), zipArchive({big}));
  std::string cut = zipArchive({stored("C.EXE", program()), stored("C2.EXE", program())});
  // The end record is 22 bytes long, so cutting 30 removes it and the last 8 bytes of the central
  // directory. Both members' data stay whole.
  archive_test::writeWhole(tree.path("X.ZIP"), cut.substr(0, cut.size() - 30));

  support::ProcessResult json = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives", "--json"});
  std::map<std::string, std::string> states;
  std::map<std::string, size_t> recordAt;
  size_t firstMemberOfA = 0;
  const std::vector<testjson::Value> all = records(json);
  for (size_t i = 0; i < all.size(); ++i) {
    const testjson::Value& r = all[i];
    if (r["type"].string == "archive") {
      // Takes off the root and the slash after it, leaving names such as "A.ZIP!D/I.ZIP" that do
      // not depend on the temporary directory.
      const std::string name = r["path"].string.substr(tree.root().size() + 1);
      states[name] = r["state"].string;
      recordAt[name] = i;
      if (name == "A.ZIP") {
        EXPECT_EQ(r["format"].string, "ZIP");
        // The three members are P.EXE, the inner archive and README. Only P.EXE counts as a
        // program here; IN.COM belongs to the inner archive's own record.
        EXPECT_EQ(r["members"].number, 3);
        EXPECT_EQ(r["programs"].number, 1);
        // Three stored members give one entry, so each method is named once per archive.
        ASSERT_EQ(r["methods"].array.size(), 1u);
        EXPECT_EQ(r["methods"].array[0].string, "Stored");
      }
      if (name == "A.ZIP!D/I.ZIP") {
        ASSERT_EQ(r["containers"].array.size(), 2u);
        EXPECT_EQ(r["containers"].array[1].string, "D/I.ZIP");
      }
    }
    // Keeps the first match only, with 0 standing for none found yet. P.EXE is in A.ZIP alone.
    if (r["type"].string == "file" && r["member"].string == "P.EXE" && firstMemberOfA == 0) firstMemberOfA = i;
    if (r["type"].string == "totals") {
      const testjson::Value& counts = r["archives"];
      // A.ZIP and the archive nested in it are counted separately, so the five counts add up to
      // six archives.
      EXPECT_EQ(counts["read"].number, 2);
      EXPECT_EQ(counts["damaged"].number, 1);
      EXPECT_EQ(counts["encrypted"].number, 1);
      EXPECT_EQ(counts["method_not_read"].number, 1);
      EXPECT_EQ(counts["limit_reached"].number, 1);
    }
  }
  const std::map<std::string, std::string> expected = {
      {"A.ZIP", "read"}, {"A.ZIP!D/I.ZIP", "read"}, {"E.ZIP", "encrypted"},
      {"M.ZIP", "method_not_read"}, {"L.ZIP", "limit_reached"}, {"X.ZIP", "damaged"}};
  // Comparing whole maps also catches an archive without a record and a record for something that
  // is not an archive.
  EXPECT_EQ(states, expected);
  // If P.EXE had no record its index would still be 0, and nothing is less than that, so the check
  // fails then as well.
  EXPECT_LT(recordAt["A.ZIP"], firstMemberOfA);

  support::ProcessResult listing = archive_test::runPaksniff({tree.root() + "/", "/L", "--archives"});
  // The same six archives as in the JSON totals, so the two forms of output must agree.
  EXPECT_NE(listing.out.find("Archives: 2 read, 1 damaged, 1 encrypted, 1 method unread, 1 at a limit"),
            std::string::npos) << listing.out;
  // Without --archives, no such box.
  support::ProcessResult plain = archive_test::runPaksniff({tree.root() + "/", "/L"});
  EXPECT_EQ(plain.out.find("Archives:"), std::string::npos);
}

}  // namespace
}  // namespace paksniff
