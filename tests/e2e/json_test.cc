// The built binary with --json over real host trees: the records against the
// DOS listing of the same tree, host paths and times as the host has them,
// names that are not UTF-8, and a catalogue run going on past what it
// cannot read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/collection.h"
#include "support/json_listing.h"
#include "support/json_parse.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;
using testjson::Value;

// Each test builds a temporary tree, runs the binary through runIn from a neutral directory with
// the tree named by its host path, and turns standard output into records with parseRecords. The
// first test runs every command line twice, as a listing and as JSON, and pairs the two file by
// file; the others check the run record, the output bytes and the error records. Expected host
// paths start from the canonical tree root with a final slash. TZ is set for each run, so the
// expected times do not depend on the machine's own zone.
ProcessResult runIn(const std::string& cwd, const std::vector<std::string>& args,
                    const std::string& tz = "UTC", bool asNobody = false) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", tz}};
  setup.newSession = true;
  setup.asNobody = asNobody;
  setup.guardSeconds = 60;
  return runProcess(setup);
}

// A parse error or a stray carriage return is a non-fatal failure, and unparsable output comes
// back as an empty vector. Callers must therefore check the size before they use front() or
// back().
std::vector<Value> parseRecords(const ProcessResult& r) {
  std::string error;
  std::optional<std::vector<Value>> records = testjson::parseLines(r.out, &error);
  EXPECT_TRUE(records) << error;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  return records.value_or(std::vector<Value>{});
}

// The collection of the listing tests, a name that is not UTF-8, one in
// UTF-8 beyond ASCII, and a level more below SUB\NESTED.
void writeTree(TempTree& tree) {
  writeCollection(collection(), tree);
  tree.file("bad\xFF\xFE.exe", fixtures::plainExe(800), 0644, utc(1999, 12, 31, 23, 59, 58));
  tree.file("caf\xC3\xA9.com", fixtures::plainCom(90), 0644, utc(2001, 1, 2, 3, 4, 6));
  tree.file("SUB/NESTED/LEVEL3/L3.EXE", fixtures::pkliteFile(0x21, 13), 0644,
            utc(1994, 1, 15, 12, 0, 0));
}

TEST(JsonEndToEnd, RecordsAgreeWithTheListingOfTheSameTree) {
  TempTree tree;
  writeTree(tree);
  // Resolves any symbolic link in the temporary path, because the expected paths are compared as
  // plain strings. The final slash lets file names be appended directly.
  const std::string root = std::filesystem::canonical(tree.root()).string() + "/";
  struct Case {
    std::vector<std::string> dosWords;
    bool verbose;
    const char* tz;
    bool expectAllNames;
  };
  // expectAllNames is true only where both passes list every file; the filters /CP and /M, and the
  // single *.EXE pass, leave out some of the names checked at the end of the loop.
  const Case cases[] = {
      {{"/L"}, false, "UTC", true},
      {{"/L", "/V"}, true, "EST5EDT,M3.2.0,M11.1.0", true},
      {{"/L", "/N", "/V"}, true, "UTC", true},
      {{"/L", "/CP"}, false, "UTC", false},
      {{"/L", "/M"}, false, "UTC", false},
      {{"*.EXE", "/L", "/U"}, false, "UTC", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> dosArgs = {tree.root()};
    dosArgs.insert(dosArgs.end(), c.dosWords.begin(), c.dosWords.end());
    std::string trace;
    for (const std::string& w : c.dosWords) trace += w + " ";
    SCOPED_TRACE(trace + c.tz);

    std::vector<std::string> listingArgs = {"--charset=cp437"};
    listingArgs.insert(listingArgs.end(), dosArgs.begin(), dosArgs.end());
    ProcessResult listing = runIn("/", listingArgs, c.tz);
    std::vector<std::string> jsonArgs = {"--json"};
    jsonArgs.insert(jsonArgs.end(), dosArgs.begin(), dosArgs.end());
    ProcessResult json = runIn("/", jsonArgs, c.tz);
    ASSERT_TRUE(listing.exited && json.exited);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");

    std::vector<Value> records = parseRecords(json);
    // The first and last records are read below, so a run record and a totals record must both be
    // there.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front()["type"].string, "run");
    EXPECT_EQ(records.front()["start_dir"].string, root);
    EXPECT_EQ(records.front()["start_dir_dos"].string, tree.dosRoot());
    EXPECT_EQ(records.back()["type"].string, "totals");
    std::vector<jsonlisting::ListedFile> listed =
        jsonlisting::parseListing(listing.out, c.verbose, false);
    ASSERT_FALSE(listed.empty());
    std::vector<const Value*> files = jsonlisting::expectFilesAgree(listed, records);
    jsonlisting::expectTotalsAgree(listing.out, records.back());

    // files[i] and listed[i] are taken as the same file. Bounding the loop by both sizes avoids
    // reading past the end when a mismatch has left one list shorter.
    for (size_t i = 0; i < files.size() && i < listed.size(); ++i) {
      const Value& f = *files[i];
      SCOPED_TRACE(f["dos_path"].string);
      // The host path lies in the tree, under the DOS path's directories.
      const std::string& path = f["path"].string;
      EXPECT_EQ(path.compare(0, root.size(), root), 0) << path;
      // The listing's stamp is the local time of the same moment, its
      // seconds halved; a stamp before 1980 is clamped and says nothing.
      const std::string mtime = f["mtime"].string;
      // Stops here on any other length, since the fixed offsets below rely on the form
      // 1993-06-21T13:05:08+00:00, which has 25 characters.
      ASSERT_EQ(mtime.size(), 25u) << mtime;
      // Only the verbose listing is checked for stamps. Four-digit years compare as text in the
      // same order as numbers.
      if (!c.verbose || mtime.compare(0, 4, "1980") < 0) continue;
      const std::string& d = listed[i].date;
      // The listing's date has month, day and two-digit year at offsets 0, 3 and 6, so both sides
      // are rearranged to year-month-day: 1993-06-21 gives 93-06-21.
      EXPECT_EQ(mtime.substr(2, 2) + "-" + mtime.substr(5, 2) + "-" + mtime.substr(8, 2),
                d.substr(6, 2) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2));
      // Integer division drops an odd second: 59 becomes 58, and 7 becomes 6, which is then padded
      // to 06.
      int second = std::stoi(mtime.substr(17, 2)) / 2 * 2;
      std::string even = (second < 10 ? "0" : "") + std::to_string(second);
      EXPECT_EQ(mtime.substr(11, 6) + even, listed[i].time);
    }

    // Records that need no listing to check: a name's bytes and the offset.
    int special = 0;
    for (const Value* f : files) {
      const std::string& dos = (*f)["dos_path"].string;
      if (dos == tree.dosRoot() + "BAD~1.EXE") {
        ++special;
        // Each of the two invalid bytes is shown as U+FFFD (EF BF BD), so the text alone cannot
        // name the file; the hex field keeps the raw bytes of the whole path.
        EXPECT_EQ((*f)["path"].string, root + "bad\xEF\xBF\xBD\xEF\xBF\xBD.exe");
        EXPECT_EQ((*f)["path_bytes_hex"].string,
                  jsonlisting::hexOf(root + "bad\xFF\xFE.exe"));
      } else {
        EXPECT_FALSE(f->has("path_bytes_hex")) << dos;
      }
      // The DOS path has the capital É (C3 89), while the host path keeps the small é (C3 A9) it
      // was created with.
      if (dos == tree.dosRoot() + "CAF\xC3\x89.COM") {  // CAFÉ.COM
        ++special;
        EXPECT_EQ((*f)["path"].string, root + "caf\xC3\xA9.com");
      }
      if (dos == tree.dosRoot() + "SUB\\TOOL.EXE") {
        ++special;
        EXPECT_EQ((*f)["path"].string, root + "SUB/TOOL.EXE");
        // One moment in two zones: in June the second zone is on daylight time, so 13:05:08 at
        // +00:00 is 09:05:08 at -04:00.
        EXPECT_EQ((*f)["mtime"].string, std::string(c.tz) == "UTC"
                                            ? "1993-06-21T13:05:08+00:00"
                                            : "1993-06-21T09:05:08-04:00");
      }
    }
    // Each of the three is shown where every file of both passes is.
    if (c.expectAllNames) {
      EXPECT_EQ(special, 3);
    }
  }
}

TEST(JsonEndToEnd, RunRecordGivesTheVersionThatVersionOptionPrints) {
  TempTree tree;
  ProcessResult version = runIn("/", {"--version"});
  ProcessResult json = runIn("/", {"--json", tree.root()});
  ASSERT_TRUE(version.exited && json.exited);
  std::vector<Value> records = parseRecords(json);
  ASSERT_FALSE(records.empty());
  const Value& run = records.front();
  std::string line = version.out.substr(0, version.out.find_first_of("\r\n"));
  EXPECT_EQ(line, run["program"].string + " " + run["version"].string);
}

TEST(JsonEndToEnd, JsonBytesAreTheSameInEitherOutputForm) {
  TempTree tree;
  writeTree(tree);
  ProcessResult cp437 = runIn("/", {"--json", "--charset=cp437", tree.root(), "/L"});
  // The two options also come in the opposite order here, so the result must not depend on which
  // is read first.
  ProcessResult utf8 = runIn("/", {"--charset=utf-8", "--json", tree.root(), "/L"});
  ASSERT_TRUE(cp437.exited && utf8.exited);
  EXPECT_EQ(cp437.out, utf8.out);
  EXPECT_NE(cp437.out.find("caf\xC3\xA9.com"), std::string::npos) << "UTF-8 passed as it is";
  EXPECT_EQ(parseRecords(cp437).size(), parseRecords(utf8).size());
}

TEST(JsonEndToEnd, UnreadableFileAndDirectoryAreErrorRecordsAndTheRunGoesOn) {
  // Permission bits do not stop root, so a root run drops to another user; any other user is
  // already refused by mode 0000.
  const bool asNobody = geteuid() == 0;
  if (asNobody && !support::canDropPrivileges()) {
    GTEST_SKIP() << "root reads every file, and no other user can be had";
  }
  TempTree tree;
  tree.file("A.COM", fixtures::plainCom(10));
  tree.file("B.COM", fixtures::signatureFile(11), 0000);  // 2048 bytes, no read permission
  tree.file("C.COM", fixtures::plainCom(3000));
  tree.file("LOCKED/X.COM", fixtures::plainCom(20));
  tree.file("SUB/D.EXE", fixtures::plainExe(100));
  // Locked only after X.COM has been written into it.
  tree.lock("LOCKED");
  const std::string root = std::filesystem::canonical(tree.root()).string() + "/";

  ProcessResult json = runIn("/", {"--json", tree.root(), "/L"}, "UTC", asNobody);
  ASSERT_TRUE(json.exited);
  EXPECT_EQ(json.status, 1);
  std::vector<std::string> seen;
  for (const Value& v : parseRecords(json)) {
    const std::string& type = v["type"].string;
    if (type == "file") seen.push_back(v["path"].string);
    if (type == "error") {
      seen.push_back("error " + v["entry"].string + " " + v["path"].string);
      // The host's own words for what the test did: no read permission.
      EXPECT_EQ(v["reason"].string, "Permission denied") << v["entry"].string;
    }
    if (type == "totals") {
      EXPECT_EQ(v["errors"].number, 2);
    }
  }
  // The order matters too: the COM pass goes on to C.COM after the failure at B.COM, and the walk
  // goes on to SUB after LOCKED. X.COM appears nowhere, as its directory cannot be read.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      root + "A.COM",
                      "error file " + root + "B.COM",
                      root + "C.COM",
                      "error directory " + root + "LOCKED/",
                      root + "SUB/D.EXE",
                  }));

  // Without --json the DOS program's stop is unchanged.
  ProcessResult dos = runIn("/", {"--charset=cp437", tree.root(), "/L"}, "UTC", asNobody);
  ASSERT_TRUE(dos.exited);
  EXPECT_EQ(dos.status, 0);
  EXPECT_NE(dos.out.find("ERROR: cannot open input file " + tree.dosRoot() + "B.COM"),
            std::string::npos);
  // D.EXE lies beyond the file that stops the listing, so its absence shows that the run ended
  // there, still with status 0.
  EXPECT_EQ(dos.out.find("D.EXE"), std::string::npos);
}

}  // namespace
}  // namespace paksniff::e2e
