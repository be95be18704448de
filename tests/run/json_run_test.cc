// --json runs on the virtual machine: the records of a run against the DOS
// listing of the same run, and what a catalogue run does where the DOS
// program would stop or show a screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/virtual_platform.h"
#include "run/driver.h"
#include "fixtures/program_files.h"
#include "support/json_listing.h"
#include "support/json_parse.h"

namespace paksniff {
namespace {

using testjson::Value;

const std::string W = "C:\\WORK\\";

// DOS packed form, date above time, seconds halved: 1991-03-04 05:06:08 becomes 0x1664 and 0x28C4.
// The listing and the JSON records must both decode it to the same time.
uint32_t stamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// Every sample kind in C:\WORK, with stamps that differ, and two levels of
// subdirectories below it holding more.
void sampleTree(VirtualPlatform& vp) {
  // Derives each stamp from the sample's index, so no two agree: n = 13 gives 2003-02-14 13:13:26.
  // Day 1 + n and second 2 * n stay valid for up to 30 samples, where n = 29 gives day 30 and
  // second 58; a larger set needs another formula.
  int n = 0;
  for (const fixtures::Sample& s : fixtures::sampleSet()) {
    vp.addFile(W + s.name, s.bytes, attr::archive, stamp(1990 + n % 20, 1 + n % 12, 1 + n, n % 24, n, 2 * n));
    ++n;
  }
  // No stamp is passed here, nor for several files below; the time comparison later skips such
  // entries. README.TXT matches neither default pattern and must not turn up in any listing.
  vp.addFile(W + "HIDDEN.COM", fixtures::plainCom(70), attr::archive | attr::hidden);
  vp.addFile(W + "README.TXT", "text");
  vp.addFile(W + "GAMES\\KEEN.EXE", fixtures::pkliteFile(0x11, 14), attr::archive, stamp(1991, 3, 4, 5, 6, 8));
  vp.addFile(W + "GAMES\\TOOL.COM", fixtures::signatureFile(11));
  vp.addFile(W + "GAMES\\OLD\\LZ.EXE", fixtures::signatureFile(1));
  vp.addFile(W + "GAMES\\OLD\\BIG.EXE", fixtures::plainExe(5000));
  vp.addFile(W + "UTILS\\WIN.EXE", fixtures::windowsFile());
  vp.addFile(W + "UTILS\\DEEPER\\NEST\\E.EXE", fixtures::exepackFile(3000));
}

// Copies of what a run left behind, because the machine itself is local to runOn and gone when it
// returns.
struct Outcome {
  int status = -1;
  std::string out;
  std::vector<VirtualPlatform::ConsoleEvent> console;
  size_t rawBytes = 0;
  std::string errors;
};

// Runs one tail on a fresh machine. Calling it twice with the same tree and tail, changing `json`
// alone, gives two runs whose results can be compared.
Outcome runOn(const std::function<void(VirtualPlatform&)>& tree, const std::string& tail, bool json) {
  VirtualPlatform vp;
  vp.setCurrentDirectory("C:\\WORK");
  tree(vp);
  vp.setCommandTail(tail);
  Features features;
  features.json = json;
  Outcome o;
  o.status = runPaksniff(vp, features);
  o.out = vp.flushed();
  EXPECT_EQ(vp.written(), vp.flushed()) << "everything passed on";
  EXPECT_LE(vp.maxOpenFiles(), 1);
  o.console = vp.console();
  o.rawBytes = vp.rawBytes();
  o.errors = vp.errors();
  return o;
}

// On a parse error the failure is recorded and an empty list returned, so callers have to check
// the size before using front, back or an index.
std::vector<Value> records(const Outcome& o) {
  std::string error;
  std::optional<std::vector<Value>> parsed = testjson::parseLines(o.out, &error);
  EXPECT_TRUE(parsed) << error << "\n" << o.out;
  return parsed.value_or(std::vector<Value>{});
}

// What every --json run keeps to: JSON Lines only, all of it written raw, no
// console action, the run record first and the totals record last.
std::vector<Value> jsonRecords(const Outcome& o) {
  EXPECT_EQ(o.out.find('\r'), std::string::npos) << "LF line ends only";
  EXPECT_EQ(o.rawBytes, o.out.size()) << "every byte passes the host untranslated";
  EXPECT_TRUE(o.console.empty()) << "no clear, cursor, key or beep";
  std::vector<Value> r = records(o);
  // Without this return, front and back below would be taken from a list that may be empty.
  // Callers get the short list and check its size themselves.
  if (r.size() < 2) {
    ADD_FAILURE() << "fewer than two records:\n" << o.out;
    return r;
  }
  EXPECT_EQ(r.front()["type"].string, "run");
  EXPECT_EQ(r.back()["type"].string, "totals");
  for (size_t i = 1; i + 1 < r.size(); ++i) {
    const std::string& type = r[i]["type"].string;
    EXPECT_TRUE(type == "file" || type == "error") << type;
  }
  return r;
}

// The first two flags tell the listing parser which layout to expect: extra columns under /V, bare
// names under /R.
struct AgreeCase {
  const char* tail;
  bool verbose = false;
  bool redirect = false;
  bool linesExpected = true;  // /X shows no file lines, so no file records
};

TEST(JsonRun, RecordsAgreeWithTheListingOfTheSameRun) {
  const AgreeCase cases[] = {
      {""},
      {"/L"},
      {"/L /V", true},
      {"/L /N"},
      {"/L /D /V", true},
      {"/L /T"},
      {"*.EXE /L"},
      {"/L /C"},
      {"/L /CP"},
      {"/CE /L"},
      {"/L /U"},
      {"/L /U1"},
      {"/L /M"},
      {"/M"},
      {"/L /E"},
      {"/L /CX"},
      {"/L /R", false, true},
      {"/L /X", false, false, false},
      {"GAMES\\ /L"},
  };
  // Each tail runs twice, as a DOS listing and as JSON. The listing serves as the reference, so no
  // expected records need to be written out by hand.
  for (const AgreeCase& c : cases) {
    SCOPED_TRACE(std::string("tail: ") + c.tail);
    Outcome dos = runOn(sampleTree, c.tail, false);
    Outcome json = runOn(sampleTree, c.tail, true);
    EXPECT_EQ(dos.status, 0);
    EXPECT_EQ(json.status, 0);
    std::vector<Value> r = jsonRecords(json);
    // jsonRecords has already recorded the failure; going on would read records that are not
    // there.
    if (r.size() < 2) continue;

    std::vector<jsonlisting::ListedFile> listed =
        jsonlisting::parseListing(dos.out, c.verbose, c.redirect);
    // Guards against a comparison that passes because both sides are empty.
    EXPECT_EQ(!listed.empty(), c.linesExpected);
    std::vector<const Value*> files = jsonlisting::expectFilesAgree(listed, r);
    // The default stamps of the virtual machine are the listing's times.
    for (size_t i = 0; c.verbose && i < files.size() && i < listed.size(); ++i) {
      const std::string mtime = (*files[i])["mtime"].string;
      const std::string& d = listed[i].date;
      // The listing writes MM-DD-YY, so positions 0 and 3 hold month and day. Zero in either means
      // an unset DOS stamp, which has no counterpart as a calendar date.
      if (d.substr(0, 2) == "00" || d.substr(3, 2) == "00") continue;  // a stamp never set
      // Brings both forms to YYMMDD: 1991-03-04T05:06:08 and 03-04-91 each give 910304. The clock
      // time starts at position 11 of the ISO form.
      EXPECT_EQ(mtime.substr(2, 2) + mtime.substr(5, 2) + mtime.substr(8, 2),
                d.substr(6, 2) + d.substr(0, 2) + d.substr(3, 2));
      EXPECT_EQ(mtime.substr(11, 8), listed[i].time);
    }
    // A /R run prints no totals to compare with.
    if (!c.redirect) jsonlisting::expectTotalsAgree(dos.out, r.back());
    EXPECT_EQ(r.back()["errors"].number, 0);
  }
}

TEST(JsonRun, RunRecordNamesTheStartAndTheOptionsInEffect) {
  struct Case {
    const char* tail;
    const char* pattern;
    std::vector<std::string> patterns;
    const char* mode;
    const char* letter;      // nullptr: null
    const char* compressor;  // nullptr: null
    const char* sort;
    bool subdirectories;
    int64_t sizeLimit;  // -1: null
    bool totalsOnly, exepack;
  };
  // GAME has no extension, so it expands to GAME*.COM and GAME*.EXE while `pattern` keeps the word
  // as given. /U2 gives 2 * 1024 = 2048 as size limit, and /E is what makes exepack false. The
  // compressor name must follow from the letter: P is PKLITE, L is LZEXE.
  const Case cases[] = {
      {"", "*", {"*.COM", "*.EXE"}, "all", nullptr, nullptr, "size", false, -1, false, true},
      {"*.EXE /L /N /CP", "*.EXE", {"*.EXE"}, "compressed", "P", "PKLITE", "name", true, -1, false,
       true},
      {"GAME /M /E /X /D", "GAME", {"GAME*.COM", "GAME*.EXE"}, "misnamed", nullptr, nullptr, "date",
       false, -1, true, false},
      {"*.COM /U2", "*.COM", {"*.COM"}, "uncompressed", nullptr, nullptr, "size", false, 2048,
       false, true},
      {"* /CL /V", "*", {"*.COM", "*.EXE"}, "compressed", "L", "LZEXE", "size", false, -1, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    std::vector<Value> r = jsonRecords(runOn(sampleTree, c.tail, true));
    if (r.empty()) continue;
    const Value& run = r.front();
    EXPECT_EQ(run["program"].string, "paksniff");
    EXPECT_EQ(run["schema"].number, 1);
    EXPECT_FALSE(run["version"].string.empty());
    // The start directory is given twice, as the host path and in DOS form, and the two must name
    // the same place.
    EXPECT_EQ(run["start_dir"].string, "/WORK/");
    EXPECT_EQ(run["start_dir_dos"].string, W);
    EXPECT_EQ(run["pattern"].string, c.pattern);
    std::vector<std::string> patterns;
    for (const Value& p : run["patterns"].array) patterns.push_back(p.string);
    EXPECT_EQ(patterns, c.patterns);
    EXPECT_EQ(run["cluster_size"].number, 512);
    const Value& o = run["options"];
    EXPECT_EQ(o["mode"].string, c.mode);
    // A JSON null is compared as the word "null", so a missing letter and a missing compressor are
    // checked like any other value.
    EXPECT_EQ(jsonlisting::stringOr(o["compressor_letter"], "null"), c.letter ? c.letter : "null");
    EXPECT_EQ(jsonlisting::stringOr(o["compressor"], "null"), c.compressor ? c.compressor : "null");
    EXPECT_EQ(o["sort"].string, c.sort);
    EXPECT_EQ(o["subdirectories"].boolean, c.subdirectories);
    if (c.sizeLimit < 0) {
      EXPECT_TRUE(o["size_limit"].isNull());
    } else {
      EXPECT_EQ(o["size_limit"].number, c.sizeLimit);
    }
    EXPECT_EQ(o["totals_only"].boolean, c.totalsOnly);
    EXPECT_EQ(o["exepack_testing"].boolean, c.exepack);
  }
}

// Three files, the middle one in the size order failing as `fail` makes it.
void threeFiles(VirtualPlatform& vp, const std::function<void(VirtualPlatform&)>& fail) {
  vp.addFile(W + "A.COM", fixtures::plainCom(10));
  vp.addFile(W + "B.COM", fixtures::signatureFile(11));  // 2048 bytes
  vp.addFile(W + "C.COM", fixtures::plainCom(3000));
  vp.addFile(W + "SUB\\D.EXE", fixtures::plainExe(100));
  fail(vp);
}

TEST(JsonRun, FileThatCannotBeReadIsAnErrorRecordAndTheRunGoesOn) {
  struct Case {
    const char* what;
    std::function<void(VirtualPlatform&)> fail;
    const char* message;
    const char* reason;
    int64_t uncompressed;  // counted by the classifier: the failed file is not
  };
  // Three uncompressed files remain in each case: A.COM, C.COM and D.EXE. The reason comes from
  // the host, and setFailureReason replaces the default one without touching the message.
  const Case cases[] = {
      {"open", [](VirtualPlatform& vp) { vp.failOpen(W + "B.COM"); },
       "cannot open input file C:\\WORK\\B.COM", "Permission denied", 3},
      {"open, the host's words",
       [](VirtualPlatform& vp) {
         vp.failOpen(W + "B.COM");
         vp.setFailureReason(W + "B.COM", "Stale file handle");
       },
       "cannot open input file C:\\WORK\\B.COM", "Stale file handle", 3},
      {"header read", [](VirtualPlatform& vp) { vp.failRead(W + "B.COM"); },
       "cannot read input file C:\\WORK\\B.COM", "Input/output error", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = [&](VirtualPlatform& vp) { threeFiles(vp, c.fail); };
    for (const char* tail : {"/L", "/L /X"}) {
      SCOPED_TRACE(tail);
      Outcome o = runOn(tree, tail, true);
      // Status 1 tells a finished run with errors from a clean 0.
      EXPECT_EQ(o.status, 1);
      std::vector<Value> r = jsonRecords(o);
      std::vector<std::string> order;
      for (const Value& v : r) {
        std::string type = v["type"].string;
        if (type == "file" || type == "error") {
          order.push_back(type + " " + v["dos_path"].string);
        }
      }
      // /X suppresses the file records but not the error record, so under it the one error is all
      // that is expected between the run and totals records.
      const bool lines = std::string(tail) == "/L";
      std::vector<std::string> expected;
      if (lines) expected.push_back("file " + W + "A.COM");
      expected.push_back("error " + W + "B.COM");
      if (lines) {
        expected.push_back("file " + W + "C.COM");
        expected.push_back("file " + W + "SUB\\D.EXE");
      }
      EXPECT_EQ(order, expected);
      for (const Value& v : r) {
        if (v["type"].string != "error") continue;
        EXPECT_EQ(v["entry"].string, "file");
        EXPECT_EQ(v["message"].string, c.message);
        EXPECT_EQ(jsonlisting::stringOr(v["reason"], "null"), c.reason ? c.reason : "null");
        EXPECT_EQ(v["path"].string, "/WORK/B.COM");
      }
      if (r.empty()) continue;
      EXPECT_EQ(r.back()["errors"].number, 1);
      EXPECT_EQ(r.back()["uncompressed"].number, c.uncompressed);
    }
  }
}

TEST(JsonRun, WithoutJsonAnUnopenableFileStillStopsTheRun) {
  auto tree = [](VirtualPlatform& vp) {
    threeFiles(vp, [](VirtualPlatform& v) { v.failOpen(W + "B.COM"); });
  };
  Outcome o = runOn(tree, "/L", false);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("ERROR: cannot open input file C:\\WORK\\B.COM"), std::string::npos);
  EXPECT_EQ(o.out.find("D.EXE"), std::string::npos);
  EXPECT_EQ(o.out.find("Compressed files = "), std::string::npos);
  EXPECT_EQ(o.rawBytes, 0u);
}

TEST(JsonRun, DirectoryThatCannotBeReadIsAnErrorRecord) {
  auto tree = [](VirtualPlatform& vp) {
    vp.addFile(W + "A.COM", fixtures::plainCom(10));
    vp.addFile(W + "LOCKED\\X.COM", fixtures::plainCom(20));
    vp.addFile(W + "LOCKED\\INNER\\Y.COM", fixtures::plainCom(30));
    vp.addFile(W + "OPEN\\Z.COM", fixtures::plainCom(40));
    // Makes the directory itself unreadable while its entry in WORK stays visible. Under /L it is
    // searched more than once, for subdirectories and for files, yet a single error record is
    // expected.
    vp.failListing(W + "LOCKED\\");
  };
  Outcome o = runOn(tree, "/L", true);
  EXPECT_EQ(o.status, 1);
  std::vector<Value> r = jsonRecords(o);
  std::vector<std::string> seen;
  for (const Value& v : r) {
    if (v["type"].string == "file") seen.push_back(v["dos_path"].string);
    if (v["type"].string == "error") {
      seen.push_back("error " + v["entry"].string + " " + v["dos_path"].string);
      EXPECT_EQ(v["path"].string, "/WORK/LOCKED/");
      EXPECT_EQ(v["reason"].string, "Permission denied");
      EXPECT_EQ(v["message"].string, "cannot read directory " + W + "LOCKED\\");
    }
  }
  // Nothing below the locked directory can be seen.
  EXPECT_EQ(seen, (std::vector<std::string>{W + "A.COM", "error directory " + W + "LOCKED\\",
                                            W + "OPEN\\Z.COM"}));

  // The start directory itself.
  auto lockedStart = [](VirtualPlatform& vp) {
    vp.addFile(W + "A.COM", fixtures::plainCom(10));
    vp.failListing(W);
  };
  Outcome start = runOn(lockedStart, "", true);
  EXPECT_EQ(start.status, 1);
  std::vector<Value> s = jsonRecords(start);
  // Run, error and totals: A.COM cannot be seen. The assertion has to stop the test here, because
  // the lines after it index s[1].
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1]["entry"].string, "directory");
  EXPECT_EQ(s[1]["dos_path"].string, W);
}

TEST(JsonRun, HostNamesThatAreNotUtf8AreReplacedAndGivenInHex) {
  auto tree = [](VirtualPlatform& vp) {
    vp.addFile(W + "CAF~1.COM", fixtures::plainCom(10));
    vp.setHostName(W + "CAF~1.COM", "caf\xE9.com");  // Latin-1, not UTF-8
    vp.addFile(W + "ENE.COM", fixtures::plainCom(20));
    // The literal is split because a hex escape takes in every hex digit that follows; joined, the
    // e of "e.com" would become part of \xB1.
    vp.setHostName(W + "ENE.COM", "e\xC3\xB1" "e.com");  // valid UTF-8
    vp.addFile(W + "D\\X.COM", fixtures::plainCom(30));
    vp.setHostDirectory(W + "D\\", "/work/\xFF\xFE/");
    vp.addFile(W + "CTL~1.COM", fixtures::plainCom(40));
    // Control characters, a quote and a backslash are valid UTF-8, so this name needs escaping but
    // gets no hex field.
    vp.setHostName(W + "CTL~1.COM", "a\x1b[2Jb\"\\.com");
  };
  // The file in D comes last although its 30 bytes are fewer than the 40 of CTL~1.COM: the sort
  // works within a directory, and WORK is finished first.
  std::vector<Value> r = jsonRecords(runOn(tree, "/L", true));
  std::vector<std::pair<std::string, std::string>> paths;  // path, hex or "-"
  for (const Value& v : r) {
    if (v["type"].string != "file") continue;
    paths.emplace_back(v["path"].string, jsonlisting::stringOr(v["path_bytes_hex"], "-"));
  }
  // In size order; one U+FFFD per invalid byte, the hex of the whole path.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/WORK/caf\xEF\xBF\xBD.com", "2f574f524b2f636166e92e636f6d"},
      {"/WORK/e\xC3\xB1" "e.com", "-"},
      {"/WORK/a\x1b[2Jb\"\\.com", "-"},
      {"/work/\xEF\xBF\xBD\xEF\xBF\xBD/X.COM", "2f776f726b2ffffe2f582e434f4d"},
  };
  EXPECT_EQ(paths, expected);
  // The escape character and the quote travel escaped, never raw.
  EXPECT_EQ(runOn(tree, "/L", true).out.find('\x1b'), std::string::npos);
}

TEST(JsonRun, CommandLineTheDosProgramWouldNotRunIsOneErrorRecord) {
  struct Case {
    const char* tail;
    const char* message;  // nullptr: the usage screen's note
  };
  const Case cases[] = {
      {"?", nullptr},
      {"/Z", nullptr},
      {"*.EXE 'open", "No closing quote mark found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    // Nothing is scanned in these cases, so there is neither a run nor a totals record. That is
    // why the output goes through `records` and not jsonRecords, which would demand both.
    Outcome o = runOn(sampleTree, c.tail, true);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.console.empty());
    EXPECT_EQ(o.rawBytes, o.out.size());
    std::vector<Value> r = records(o);
    ASSERT_EQ(r.size(), 1u) << o.out;
    EXPECT_EQ(r[0]["type"].string, "error");
    EXPECT_EQ(r[0]["entry"].string, "command_line");
    if (c.message) {
      EXPECT_EQ(r[0]["message"].string, c.message);
    } else {
      // The usage screen itself is not sent; a message that mentions it takes its place.
      EXPECT_NE(r[0]["message"].string.find("usage"), std::string::npos);
    }
  }
}

TEST(JsonRun, ModifiedTimeCarriesTheHostsOffset) {
  auto tree = [](VirtualPlatform& vp) {
    vp.addFile(W + "A.COM", fixtures::plainCom(10));
    // The offset is added to the local time and also written out: 13:05:08 UTC with 7200 seconds
    // becomes 15:05:08+02:00.
    vp.setModified(W + "A.COM", 740667908, 7200);  // 1993-06-21 13:05:08 UTC
    vp.addFile(W + "B.COM", fixtures::plainCom(20));
    // -1 is an ordinary time here, one second before 1970, not a mark for a missing one. Five
    // hours west of UTC it reads 18:59:59 on the last day of 1969.
    vp.setModified(W + "B.COM", -1, -5 * 3600);
  };
  std::vector<Value> r = jsonRecords(runOn(tree, "*.COM", true));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1]["mtime"].string, "1993-06-21T15:05:08+02:00");
  EXPECT_EQ(r[2]["mtime"].string, "1969-12-31T18:59:59-05:00");
}

}  // namespace
}  // namespace paksniff
