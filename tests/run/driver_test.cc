/*
 * Runs runPaksniff in process on a VirtualPlatform and compares the bytes it writes with expected
 * text built from box, line and totals. A test fills the machine with files, injects any faults,
 * sets the command tail and runs; then it reads back the output, the console actions and the
 * counts of opened files and searches. Tree and faults must be in place first, because the whole
 * run is one call. DriverTest holds the machine its tests share with add and runCases, and tests
 * that loop over cases replace it each time so that no output or count carries over.
 */
#include "run/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/memory/virtual_platform.h"
#include "run/expected_output.h"

namespace paksniff {
namespace {

using namespace expected;

const std::string W = "C:\\WORK\\";

// What a run writes when it stops on a fatal error: two line ends, the boxed message, two more
// line ends. The test that checks the beep counts back over the closing pair, so a change here
// moves its offset too.
std::string errorBox(const std::string& message) {
  return kCrLf + kCrLf + box("ERROR: " + message) + kCrLf + kCrLf;
}

// Packs a time the way DOS directory entries do: the date in the high 16 bits with years from
// 1980, the time in the low 16 with seconds halved. 1991-12-07 13:05:08 gives date 0x1787 and time
// 0x68A4, together 0x178768A4. An odd second is rounded down, and fields are not masked, so
// callers must pass values in range.
uint32_t stamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// One whole run: a command line over a tree, and everything it writes.
struct RunCase {
  // Cases with arguments begin the tail with the blank that DOS keeps in front of them.
  const char* tail;
  std::string output;
  // The default of -1 turns the check in runCases off; 0 would demand a run without searches.
  int searches = -1;  // file and directory searches started, when it matters
};

class DriverTest : public ::testing::Test {
 public:
  // W must name this same directory, since the trees and the expected headings are both built from
  // it.
  DriverTest() { vp.setCurrentDirectory("C:\\WORK"); }

  // The defaults suit tests that look at neither attributes nor dates; a time of 0 is a stamp with
  // month and day 0. The file goes into whatever machine vp holds now, so add must follow any
  // replacement of vp.
  void add(const std::string& path, std::string bytes, uint8_t attributes = attr::archive,
           uint32_t time = 0) {
    vp.addFile(path, std::move(bytes), attributes, time);
  }

  // Runs every case on a fresh machine made by `tree`.
  void runCases(const std::function<void(DriverTest&)>& tree, const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
      // Replacing the machine drops everything set on it earlier, including the directory from the
      // constructor, which is why that is set again. Files a test adds before calling runCases are
      // lost; they belong in `tree`.
      vp = VirtualPlatform();
      vp.setCurrentDirectory("C:\\WORK");
      tree(*this);
      vp.setCommandTail(c.tail);
      EXPECT_EQ(runPaksniff(vp), 0) << c.tail;
      EXPECT_EQ(vp.flushed(), c.output) << "tail: " << c.tail;
      // Bytes written but not flushed would be output stuck in a buffer at the end of the run.
      EXPECT_EQ(vp.written(), vp.flushed()) << c.tail;
      // A DOS program has few file handles, so each input file must be closed before the next one
      // is opened, and none may be left open at the end.
      EXPECT_LE(vp.maxOpenFiles(), 1);
      EXPECT_EQ(vp.openFiles(), 0);
      if (c.searches >= 0) {
        EXPECT_EQ(vp.searchesStarted(), c.searches) << c.tail;
      }
    }
  }

  VirtualPlatform vp;
};

TEST_F(DriverTest, EmptyDirectoryWithoutFilePatternTriesBothExtensions) {
  vp.setCommandTail("");
  EXPECT_EQ(runPaksniff(vp), 0);
  // An empty tail means a pass for *.COM and then one for *.EXE, each reporting on its own that it
  // found nothing, with one set of totals after both.
  EXPECT_EQ(vp.flushed(), box("No files matching *.COM in " + W) +
                              box("No files matching *.EXE in " + W) + totals(Totals{}));
  ASSERT_FALSE(vp.console().empty());
  EXPECT_EQ(vp.console()[0].action, "clear");
  // Offset 0 puts the clear ahead of the first output byte; a later clear would wipe text already
  // shown.
  EXPECT_EQ(vp.console()[0].outputOffset, 0u);
}

TEST_F(DriverTest, ClearSequenceReachesOnlyAConsole) {
  // With stdout a device, the clear also shows up in the output as an escape sequence and a line
  // end. The other tests leave this unset and expect their output to start with the first box.
  vp.setStdoutIsDevice(true);
  vp.setCommandTail(" *.COM");
  EXPECT_EQ(runPaksniff(vp), 0);
  EXPECT_EQ(vp.flushed(),
            "\x1b[2J\r\n" + box("No files matching *.COM in " + W) + totals(Totals{}));
}

TEST_F(DriverTest, PassesFollowTheExtensionAndTheMode) {
  auto tree = [](DriverTest& t) {
    t.add(W + "A.COM", plainCom(4));
    // Sizes are chosen to fix the order within a pass: the default sort is by size, so NOMZ.EXE
    // with 10 bytes comes before B.EXE with 64, although it is added later. NOTE.TXT matches
    // neither default pattern and so is missing from the total of 4.
    t.add(W + "B.EXE", plainExe(64));
    t.add(W + "MZ.COM", plainExe(100));
    t.add(W + "NOMZ.EXE", plainCom(10));
    t.add(W + "NOTE.TXT", plainCom(5));
  };
  // Misnamed files put their box in the totals, full width, in every mode.
  const Totals all{.uncompressed = 4, .total = 4, .misnamedBox = true, .misnamedWide = true,
                   .notCom = 1, .notComShown = 1, .notExe = 1, .notExeShown = 1,
                   .misnamedTotal = 2};
  const Totals comOnly{.uncompressed = 2, .total = 2, .misnamedBox = true,
                       .misnamedWide = true, .notCom = 1, .notComShown = 1, .misnamedTotal = 1};
  // /M shows the box with none found, fitted to its text.
  const Totals none{.uncompressed = 1, .total = 1, .misnamedBox = true};
  // Misnamed mode lists just the files whose contents contradict their extension, under its own
  // heading. The totals still count the well-named files, which is why the /M cases expect the
  // same `all` as the plain run.
  const std::string misnamedListing =
      box("Misnamed .COM files in " + W) + line("MZ.COM", 100, kNoCompressor + "  Not .COM") +
      box("Misnamed .EXE files in " + W) + line("NOMZ.EXE", 10, kNoCompressor + "  Not .EXE");
  // The case of *.TXT with /M shows that the mode overrides a given extension: NOTE.TXT is neither
  // listed nor counted. In the A.EXE case the first pass still finds A.COM, which is the one
  // uncompressed file of `none`, and being well named it gets no heading.
  runCases(tree,
           {
               {"",
                box("All files matching *.COM in " + W) + line("A.COM", 4, kNoCompressor) +
                    line("MZ.COM", 100, kNoCompressor + "  Not .COM") +
                    box("All files matching *.EXE in " + W) +
                    line("NOMZ.EXE", 10, kNoCompressor + "  Not .EXE") +
                    line("B.EXE", 64, kNoCompressor) + totals(all),
                2},
               // An explicit extension, whatever it is: one pass.
               {" *.txt",
                box("All files matching *.TXT in " + W) + line("NOTE.TXT", 5, kNoCompressor) +
                    totals({.uncompressed = 1, .total = 1}),
                1},
               {" *.COM",
                box("All files matching *.COM in " + W) + line("A.COM", 4, kNoCompressor) +
                    line("MZ.COM", 100, kNoCompressor + "  Not .COM") + totals(comOnly),
                1},
               // Misnamed mode always makes both passes, COM first.
               {" /M", misnamedListing + totals(all), 2},
               {" *.TXT /M", misnamedListing + totals(all), 2},
               // The second pass builds on the first pass's pattern.
               {" A.EXE /M", box("No files matching A*.EXE in " + W) + totals(none), 2},
           });
}

// The order A, B, D, C is the point: both directories of the first level come before SUB1\DEEP.
// ARCH and RO carry a further attribute beside the directory bit and are not entered, so E.COM and
// F.COM are missing and the total stays 4. Under /L a directory without matches, such as
// SUB2\EMPTY, gets no "No files" box.
TEST_F(DriverTest, LoopWalksTheTreeBreadthFirst) {
  auto tree = [](DriverTest& t) {
    t.add(W + "A.COM", plainCom(4));
    t.add(W + "SUB1\\B.COM", plainCom(5));
    t.add(W + "SUB1\\DEEP\\C.COM", plainCom(6));
    t.add(W + "SUB2\\D.COM", plainCom(7));
    t.vp.addDirectory(W + "SUB2\\EMPTY");
    t.vp.addDirectory(W + "ARCH", attr::directory | attr::archive);
    t.add(W + "ARCH\\E.COM", plainCom(8));
    t.vp.addDirectory(W + "RO", attr::directory | attr::readOnly);
    t.add(W + "RO\\F.COM", plainCom(9));
  };
  // With /R the output is bare names without headings or totals. Quoted words are put before and
  // after each name in upper case, and the name is padded to 12 characters, the longest 8.3 name,
  // plus a blank, so the second word lines up.
  runCases(tree,
           {
               {" /L",
                box("Searching subdirectories from " + W, true) +
                    box("All files matching *.COM in " + W, true) + line("A.COM", 4, kNoCompressor) +
                    box("All files matching *.COM in " + W + "SUB1\\", true) +
                    line("B.COM", 5, kNoCompressor) +
                    box("All files matching *.COM in " + W + "SUB2\\", true) +
                    line("D.COM", 7, kNoCompressor) +
                    box("All files matching *.COM in " + W + "SUB1\\DEEP\\", true) +
                    line("C.COM", 6, kNoCompressor) + totals({.uncompressed = 4, .total = 4})},
               // Under /L the misnamed box of /M stands full width with none found.
               {" /L /M /X",
                box("Searching subdirectories from " + W, true) +
                    totals({.uncompressed = 4, .total = 4, .misnamedBox = true,
                            .misnamedWide = true})},
               {" /L /R", "A.COM\r\nB.COM\r\nD.COM\r\nC.COM\r\n"},
               {" /R /L 'pklite' 'x'",
                "PKLITE A.COM        X\r\nPKLITE B.COM        X\r\n"
                "PKLITE D.COM        X\r\nPKLITE C.COM        X\r\n"},
           });
}

TEST_F(DriverTest, ShownFilesAreCountedWhenTheirLinesAreHeldBack) {
  auto tree = [](DriverTest& t) {
    t.add(W + "S.COM", shrinkCom(8));
    t.add(W + "P.COM", plainCom(4));
    t.add(W + "MZ.COM", plainExe(64));
  };
  // /X drops the file lines and their heading, but not the box for a pass without matches. "Shown"
  // in the totals means that the mode would list the file, so MZ.COM counts as shown here although
  // no line is printed.
  Totals all{.compressed = 1, .uncompressed = 2, .total = 3, .misnamedBox = true,
             .misnamedWide = true, .notCom = 1, .notComShown = 1, .misnamedTotal = 1};
  all.table[kShrink] = 1;
  // Choosing a compressor narrows what counts as shown: S.COM is the one SHRINK file, and MZ.COM
  // stays in the misnamed count while its shown count drops to 0.
  Totals shrink{.compressed = 1, .chosen = kShrink, .chosenShown = 1, .misnamedBox = true,
                .misnamedWide = true, .notCom = 1, .misnamedTotal = 1};  // MZ.COM is not shown
  shrink.table[kShrink] = 1;
  const std::string noExe = box("No files matching *.EXE in " + W);
  runCases(tree, {
                     {" /X", noExe + totals(all)},
                     {" /CS /X", noExe + totals(shrink)},
                     {" /M /X", noExe + totals(all)},
                 });
}

TEST_F(DriverTest, SizeLimitHoldsBackSmallFiles) {
  auto tree = [](DriverTest& t) {
    // The limit of /U1 is 1024 bytes and a file must be larger to be listed: 1024 is held back,
    // 1025 appears. S.COM and TINY.COM do the same for compressed files once /A brings them into
    // the listing.
    t.add(W + "SMALL.COM", plainCom(1024));
    t.add(W + "MZ.COM", plainExe(1024));
    t.add(W + "BIG.COM", plainCom(1025));
    t.add(W + "S.COM", shrinkCom(2000));
    t.add(W + "TINY.COM", shrinkCom(100));
  };
  // Held back below the limit, the small files are counted and shown all the same.
  Totals t{.compressed = 2, .uncompressed = 3, .total = 5, .misnamedBox = true,
           .misnamedWide = true, .notCom = 1, .notComShown = 1, .misnamedTotal = 1};
  t.table[kShrink] = 2;
  const std::string noExe = box("No files matching *.EXE in " + W);
  runCases(tree, {
                     {" /U1",
                      box("Uncompressed *.COM Files in " + W) +
                          line("BIG.COM", 1025, kNoCompressor) + noExe + totals(t)},
                     // The limit stays when a later option changes the mode.
                     {" /U1 /A",
                      box("All files matching *.COM in " + W) +
                          line("BIG.COM", 1025, kNoCompressor) +
                          line("S.COM", 2000, "  SHRINK         ") + noExe + totals(t)},
                 });
}

TEST_F(DriverTest, ExepackTestingCanBeSwitchedOffAndOnAgain) {
  // X.EXE is 89 bytes: a 64-byte header part, 3 code bytes and the 22 characters of the message.
  auto tree = [](DriverTest& t) { t.add(W + "X.EXE", exepackExe()); };
  Totals off{.uncompressed = 1, .total = 1};
  // With testing off the file counts as uncompressed, and the table holds -1 for EXEPACK instead
  // of a count. In the last case /CE comes after /E and switches testing back on, since a listing
  // of EXEPACK files needs it.
  off.table[kExepack] = -1;
  Totals on{.compressed = 1, .total = 1};
  on.table[kExepack] = 1;
  Totals chosen{.compressed = 1, .chosen = kExepack, .chosenShown = 1};
  chosen.table[kExepack] = 1;
  const std::string noCom = box("No files matching *.COM in " + W);
  runCases(tree, {
                     {"",
                      noCom + box("All files matching *.EXE in " + W) +
                          line("X.EXE", 89, kExepackLabel) + totals(on)},
                     {" /E",
                      noCom + box("All files matching *.EXE in " + W) +
                          line("X.EXE", 89, kNoCompressor) + totals(off)},
                     {" /E /CE",
                      noCom + box("Compressed *.EXE Files in " + W) +
                          line("X.EXE", 89, kExepackLabel) + totals(chosen)},
                 });
}

TEST_F(DriverTest, CompressorLetterFiltersTheListing) {
  auto tree = [](DriverTest& t) {
    t.add(W + "P.COM", plainCom(4));
    t.add(W + "PK.EXE", pkliteExe());
    t.add(W + "S.EXE", shrinkCom(8));
  };
  // S.EXE is a SHRINK .COM program: not an .EXE, and not a PKLITE file shown.
  Totals t{.compressed = 2, .chosen = kPklite, .misnamedBox = true, .misnamedWide = true,
           .notExe = 1, .misnamedTotal = 1};
  t.table[kPklite] = 1;
  t.table[kShrink] = 1;
  Totals listed = t;
  listed.chosenShown = 1;
  // In the second case /U changes the mode but keeps the letter P. No file can satisfy both, so
  // chosenShown stays 0 while the table still counts the PKLITE file.
  runCases(tree, {
                     {" /CP",
                      box("Compressed *.EXE Files in " + W) + line("PK.EXE", 64, kPkliteLabel) +
                          totals(listed)},
                     // Uncompressed files hold only '@': nothing is listed.
                     {" /CP /U", totals(t)},
                 });
}

TEST_F(DriverTest, HiddenSystemAndReadOnlyFilesAreListed) {
  add(W + "R.COM", plainCom(1), attr::readOnly);
  add(W + "H.COM", plainCom(2), attr::hidden | attr::archive);
  add(W + "S.COM", plainCom(3), attr::system);
  add(W + "A.COM", plainCom(4), 0);
  // Sizes 1 to 4 follow the order of adding, so the default sort would give R, H, S, A. Sorting by
  // name gives A, H, R, S and shows that /N took effect.
  vp.setCommandTail(" *.COM /N");
  EXPECT_EQ(runPaksniff(vp), 0);
  EXPECT_EQ(vp.flushed(), box("All files matching *.COM in " + W) +
                              line("A.COM", 4, kNoCompressor) + line("H.COM", 2, kNoCompressor) +
                              line("R.COM", 1, kNoCompressor) + line("S.COM", 3, kNoCompressor) +
                              totals({.uncompressed = 4, .total = 4}));
}

TEST_F(DriverTest, UnopenableFileEndsTheRunAfterTheLinesSoFar) {
  struct Failure {
    std::function<void(VirtualPlatform&, const std::string&)> fail;
    std::string message;  // empty: the file is listed after all
  };
  // Each fault is set on B.COM, the middle file by size, so there is one line before it and one
  // file after it that must not be reached.
  const Failure failures[] = {
      {[](VirtualPlatform& v, const std::string& p) { v.failOpen(p); },
       "cannot open input file C:\\WORK\\B.COM"},
      {[](VirtualPlatform& v, const std::string& p) { v.failAssign(p); },
       "cannot assign filename C:\\WORK\\B.COM"},
      // A failed attribute query counts as no attributes.
      {[](VirtualPlatform& v, const std::string& p) { v.failAttributes(p); }, ""},
  };
  for (const Failure& f : failures) {
    vp = VirtualPlatform();
    vp.setCurrentDirectory("C:\\WORK");
    add(W + "A.COM", plainCom(1));
    add(W + "B.COM", plainCom(2));
    add(W + "C.COM", plainCom(3));
    f.fail(vp, W + "B.COM");
    vp.setCommandTail(" *.COM");
    // The status is 0 even though the run stopped; the error is reported in the output alone.
    EXPECT_EQ(runPaksniff(vp), 0);
    std::string head = box("All files matching *.COM in " + W) + line("A.COM", 1, kNoCompressor);
    if (f.message.empty()) {
      EXPECT_EQ(vp.flushed(), head + line("B.COM", 2, kNoCompressor) +
                                  line("C.COM", 3, kNoCompressor) +
                                  totals({.uncompressed = 3, .total = 3}));
      continue;
    }
    EXPECT_EQ(vp.flushed(), head + errorBox(f.message));
    std::vector<std::string> tail;
    for (size_t i = vp.console().size() - 3; i < vp.console().size(); ++i) {
      tail.push_back(vp.console()[i].action);
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"sound 560", "delay 50", "nosound"}));
    EXPECT_EQ(vp.console().back().outputOffset, vp.flushed().size() - 4);  // beep after the box
    // B.COM failed to open and C.COM was not tried, so A.COM is the one file opened.
    EXPECT_EQ(vp.opened(), std::vector<std::string>{W + "A.COM"});
  }
}

// What each search asks of the platform: a totals-only pass and the
// subdirectory scan read names and attributes alone, a listed pass all.
TEST_F(DriverTest, SearchesAskForNamesAloneWhereNothingElseIsRead) {
  struct Case {
    const char* tail;
    int searches, nameSearches;
  };
  // The counts follow from directories times searches. Under /L there are two directories with one
  // scan and two passes each, making 6; the 2 scans ask for names alone. /X turns the 4 passes
  // into name searches too, making 6 of 6.
  const Case cases[] = {
      {"", 2, 0},
      {" /X", 2, 2},
      {" /L", 6, 2},  // in WORK and in SUB: the scan and two passes
      {" /L /X", 6, 6},
  };
  for (const Case& c : cases) {
    vp = VirtualPlatform();
    vp.setCurrentDirectory("C:\\WORK");
    add(W + "A.COM", plainCom(300));
    vp.addDirectory(W + "SUB");
    vp.setCommandTail(c.tail);
    EXPECT_EQ(runPaksniff(vp), 0) << c.tail;
    EXPECT_EQ(vp.searchesStarted(), c.searches) << c.tail;
    EXPECT_EQ(vp.nameSearchesStarted(), c.nameSearches) << c.tail;
  }
}

// A totals-only run takes a pass's files in search order, but which
// unopenable file stops it follows the sort key, as in a listing.
TEST_F(DriverTest, TotalsOnlyRunStopsAtTheFirstUnopenableFileOfTheSortOrder) {
  struct Case {
    const char* tail;
    std::string message;
  };
  // A.COM and C.COM both fail, so the message tells which came first. By size C with 100 bytes
  // precedes A with 300; /N reverses that. B.COM opens normally and keeps a run from failing on
  // every file.
  const Case cases[] = {
      {" *.COM /X", "cannot open input file C:\\WORK\\C.COM"},  // C is the smaller
      {" *.COM /X /N", "cannot open input file C:\\WORK\\A.COM"},
      {" *.COM", "cannot open input file C:\\WORK\\C.COM"},  // the listing's own order
  };
  for (const Case& c : cases) {
    vp = VirtualPlatform();
    vp.setCurrentDirectory("C:\\WORK");
    add(W + "A.COM", plainCom(300));
    add(W + "B.COM", plainCom(200));
    add(W + "C.COM", plainCom(100));
    vp.failOpen(W + "A.COM");
    vp.failOpen(W + "C.COM");
    vp.setCommandTail(c.tail);
    EXPECT_EQ(runPaksniff(vp), 0) << c.tail;
    // The error box stands alone even in the listing case: the heading is not written until a file
    // has been opened.
    EXPECT_EQ(vp.flushed(), errorBox(c.message)) << c.tail;
    EXPECT_EQ(vp.openFiles(), 0);
  }
}

// A file that cannot be opened in a totals-only pass but opens when the
// pass is looked at again in order has gone: the run goes on without it.
TEST_F(DriverTest, TotalsOnlyRunSkipsAFileThatOpensOnASecondLook) {
  add(W + "A.COM", plainCom(300));
  add(W + "B.COM", shrinkCom(200));
  // The 1 limits the fault to the first open. A.COM fails in the pass and opens on the second
  // look, so nothing is reported for it and B.COM makes up the whole total.
  vp.failOpen(W + "A.COM", 1);
  vp.setCommandTail(" *.COM /X");
  EXPECT_EQ(runPaksniff(vp), 0);
  Totals t{.compressed = 1, .total = 1};
  t.table[kShrink] = 1;
  EXPECT_EQ(vp.flushed(), totals(t));
}

// Calls the open helper directly: a directory whose name looks like a program must give a null
// handle and a reason, not an open file.
TEST_F(DriverTest, DirectoryNamedAsInputFileDoesNotOpen) {
  vp.addDirectory(W + "D.COM");
  std::string failure;
  EXPECT_EQ(tryOpenInputFile(vp, W + "D.COM", failure), nullptr);
  EXPECT_EQ(failure, "input file C:\\WORK\\D.COM does not exist in current directory");
}

TEST_F(DriverTest, CommandLineErrorsAreFatal) {
  // Starts at 3 characters and grows by 9: 255 still passes the loop test, so the result has 264,
  // over the limit. LongDirectoryPathsAreNotCut builds the 255-character path just below.
  std::string longDir = "C:\\";
  while (longDir.size() <= 255) longDir += "ABCDEFGH\\";
  const std::pair<std::string, std::string> cases[] = {
      {" *.COM 'abc", "No closing quote mark found"},
      {" 'a' 'b' 'c", "No closing quote mark found"},
      {" " + longDir + "*.COM", "file specification too long"},
  };
  for (const auto& [tail, message] : cases) {
    vp = VirtualPlatform();
    vp.setCommandTail(tail);
    EXPECT_EQ(runPaksniff(vp), 0);
    // These errors are found while the command line is read, so neither a heading nor totals come
    // with the box.
    EXPECT_EQ(vp.flushed(), errorBox(message)) << tail;
  }
}

TEST_F(DriverTest, LongDirectoryPathsAreNotCut) {
  // Stops at exactly 255 characters, 3 + 28 * 9, which must be accepted. With A.COM the full path
  // reaches 260 and must still come out whole.
  std::string dir = "C:\\";
  while (dir.size() + 9 <= 255) dir += "ABCDEFGH\\";
  add(dir + "A.COM", plainCom(4));
  vp.setCommandTail(" " + dir + "*.COM");
  EXPECT_EQ(runPaksniff(vp), 0);
  EXPECT_EQ(vp.flushed(), box("All files matching *.COM in " + dir) +
                              line("A.COM", 4, kNoCompressor) +
                              totals({.uncompressed = 1, .total = 1}));
}

// The 64-byte PK.EXE is classified just before BAD.EXE. If the result were not cleared between
// files, BAD.EXE would be labelled PKLITE; instead it is listed with no compressor.
TEST_F(DriverTest, UnreadableFileDoesNotTakeTheVerdictBeforeIt) {
  add(W + "PK.EXE", pkliteExe());
  add(W + "BAD.EXE", plainExe(100));
  vp.failRead(W + "BAD.EXE");
  vp.setCommandTail(" *.EXE");
  EXPECT_EQ(runPaksniff(vp), 0);
  Totals t{.compressed = 1, .total = 1};  // BAD.EXE is counted nowhere
  t.table[kPklite] = 1;
  EXPECT_EQ(vp.flushed(), box("All files matching *.EXE in " + W) +
                              line("PK.EXE", 64, kPkliteLabel) +
                              line("BAD.EXE", 100, kNoCompressor) + totals(t));
}

TEST_F(DriverTest, VerboseRunsUseTheClusterSizeOfTheStartDrive) {
  vp.setClusterSize('C', 2048);
  // The time has an even second because the stamp keeps steps of two; 13:05:08 therefore comes
  // back unchanged in the listing.
  add(W + "A.COM", plainCom(3000), attr::archive, stamp(1991, 12, 7, 13, 5, 8));
  vp.setCommandTail(" *.COM /V");
  EXPECT_EQ(runPaksniff(vp), 0);
  const Totals t{.uncompressed = 1, .total = 1, .clusterBox = true, .clusterBytes = 2048};
  EXPECT_EQ(vp.flushed(), box("All files matching *.COM in " + W) +
                              "A.COM              3,000  32%  12-07-91  13:05:08 " +
                              kNoCompressor + kCrLf + totals(t));

  // A drive that does not exist: nothing found, 512 bytes per cluster.
  vp = VirtualPlatform();
  vp.setCommandTail(" d:*.com /v");
  EXPECT_EQ(runPaksniff(vp), 0);
  EXPECT_EQ(vp.flushed(), box("No files matching *.COM in D:\\") +
                              totals({.clusterBox = true, .clusterBytes = 512}));
}

// Drive numbers count from A as 1, so C is 3. A drive without a known size and a drive reporting 0
// both give 512.
TEST(ClusterSizeOf, FallsBackTo512) {
  VirtualPlatform vp;
  vp.setClusterSize('C', 4096);
  EXPECT_EQ(clusterSizeOf(vp, 3, "C:\\"), 4096);
  EXPECT_EQ(clusterSizeOf(vp, 4, "D:\\"), 512);
  vp.setClusterSize('E', 0);
  EXPECT_EQ(clusterSizeOf(vp, 5, "E:\\"), 512);
}

// Unlike a fatal error, which ends with status 0, a failed write makes the run return the
// platform's error code, here the 28 given above. Output stops at the 10 bytes that went through,
// and the report goes to errors().
TEST(RunPaksniff, FailedWriteIsARunTimeStop) {
  VirtualPlatform vp;
  vp.failWritesAfter(10, 28);
  vp.setCommandTail("");
  EXPECT_EQ(runPaksniff(vp), 28);
  EXPECT_FALSE(vp.errors().empty());
  EXPECT_EQ(vp.written().size(), 10u);
}

}  // namespace
}  // namespace paksniff
