/*
 * Checks how a DOS-style command tail turns into options, with a virtual platform in place of the
 * real machine. Each table case sets the current directory and the tail, parses, and compares the
 * result with defaults changed only where that tail should matter. Both sides are first rendered
 * as text, so one comparison covers the options and the pause flag. The remaining tests cover a
 * 255-character directory, the first word of the tail and the removal of quoted text.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

// Every field the parser sets, one per line, so a mismatch names the field.
std::string describe(const Options& o, bool pausePerPage) {
  std::ostringstream s;
  s << "startDir=" << o.startDir << "\npattern=" << o.pattern << "\nextension=" << o.extension
    << "\ncurrentDir=" << o.currentDir << "\nbeforeText=" << o.beforeText
    << "\nafterText=" << o.afterText << "\nmode=" << o.mode << "\nsortKey=" << o.sortKey
    << "\ncompressorLetter=" << o.compressorLetter << "\nsizeFilter=" << o.sizeFilter
    << "\nstartDrive=" << int(o.startDrive) << "\nredirect=" << o.redirect
    << "\nloopSubdirs=" << o.loopSubdirs << "\nfullWidthBoxes=" << o.fullWidthBoxes
    << "\nverbose=" << o.verbose << "\ntotalsOnly=" << o.totalsOnly
    << "\nexepackTesting=" << o.exepackTesting << "\npausePerPage=" << pausePerPage;
  // The threshold is compared only while the filter is on, so a number left behind with sizeFilter
  // false does not fail a case.
  if (o.sizeFilter) s << "\nsizeThreshold=" << o.sizeThreshold;
  return s.str();
}

// pausePerPage stands apart because the parser sets it on the ListingStream, not in Options.
struct Expected {
  Options options;
  bool pausePerPage = false;
};

// What an empty command line gives with C:\WORK as the current directory.
Expected defaults() {
  Expected e;
  e.options.startDir = "C:\\WORK\\";
  e.options.pattern = "...";
  e.options.extension = "...";
  // Drives count from A as 1, so C is 3; the d:*.exe case below expects 4.
  e.options.startDrive = 3;
  return e;
}

// change edits a fresh defaults(), so a field it leaves alone is still checked against its
// default.
struct Case {
  const char* tail;
  std::function<void(Expected&)> change;
};

TEST(ParseOptions, CommandLines) {
  const Case cases[] = {
      {"", [](Expected&) {}},
      {" /u1/r",
       [](Expected& e) {
         e.options.mode = 'U';
         e.options.sizeFilter = true;
         // The digit counts units of 1024 bytes, so 2 gives 2048; 0 is the exception and means
         // 512.
         e.options.sizeThreshold = 1024;
         e.options.redirect = true;
       }},
      {" -U0", [](Expected& e) { e.options.mode = 'U'; e.options.sizeFilter = true; e.options.sizeThreshold = 512; }},
      {" /U2", [](Expected& e) { e.options.mode = 'U'; e.options.sizeFilter = true; e.options.sizeThreshold = 2048; }},
      {" /U4", [](Expected& e) { e.options.mode = 'U'; e.options.sizeFilter = true; e.options.sizeThreshold = 4096; }},
      // The 3 stays and starts a file specification: the first word.
      {" /U3",
       [](Expected& e) {
         e.options.mode = 'U';
         // Only the U acts as an option, so sizeFilter stays off; the word has no extension, so
         // "..." is appended.
         e.options.pattern = "/U3...";
       }},
      // The size limit outlives a later mode.
      {" /U1 /A", [](Expected& e) { e.options.sizeFilter = true; e.options.sizeThreshold = 1024; }},
      {" /C", [](Expected& e) { e.options.mode = 'C'; }},
      {" /C@", [](Expected& e) { e.options.mode = 'C'; }},
      {" /CE", [](Expected& e) { e.options.mode = 'C'; e.options.compressorLetter = 'E'; }},
      {" /e /ce", [](Expected& e) { e.options.mode = 'C'; e.options.compressorLetter = 'E'; }},
      {" /CE /E",
       [](Expected& e) {
         e.options.mode = 'C';
         e.options.compressorLetter = 'E';
         // Order matters: /E after /CE turns the testing off, while /e before /ce above leaves the
         // flag at its default.
         e.options.exepackTesting = false;
       }},
      {" /CP /A", [](Expected& e) { e.options.compressorLetter = 'P'; }},
      {" /M /N", [](Expected& e) { e.options.mode = 'M'; e.options.sortKey = 'N'; }},
      {" /D/T", [](Expected& e) { e.options.sortKey = 'T'; }},
      {" /S", [](Expected&) {}},
      {" /L", [](Expected& e) { e.options.loopSubdirs = true; e.options.fullWidthBoxes = true; }},
      {" -p -v -x -r",
       [](Expected& e) {
         e.pausePerPage = true;
         e.options.verbose = true;
         e.options.totalsOnly = true;
         e.options.redirect = true;
       }},
      // The slashes are skipped together; X then starts the file specification.
      {" //X", [](Expected& e) { e.options.pattern = "//X..."; }},
      {" -/V", [](Expected& e) { e.options.pattern = "-/V..."; }},
      {" 'a' 'b' 'c'", [](Expected& e) { e.options.beforeText = "A"; e.options.afterText = "C"; }},
      {" '' 'pklite -o'", [](Expected& e) { e.options.afterText = "PKLITE -O"; }},
      {" *.EXE/C",
       [](Expected& e) {
         // The /C joined to the first word does not act: the mode keeps its default.
         e.options.pattern = "*.EXE";
         e.options.extension = ".EXE";
       }},
      // A tab starts the file specification again and swallows as many
      // characters as the first word has: "\t/X  " goes, /V acts.
      {" *.EXE\t/X  /V",
       [](Expected& e) {
         e.options.pattern = "*.EXE";
         e.options.extension = ".EXE";
         // *.EXE has five characters, and so have the tab, /X and the two blanks together;
         // totalsOnly therefore stays unset.
         e.options.verbose = true;
       }},
      {" FOO.BAR.EXE",
       [](Expected& e) {
         // The extension is the first dot and three characters; the second dot and EXE are
         // dropped.
         e.options.pattern = "FOO.BAR";
         e.options.extension = ".BAR";
       }},
      {" VERYLONGNAME.EXE",
       [](Expected& e) {
         // The twelve-letter name is cut to eight while the extension is kept whole.
         e.options.pattern = "VERYLONG.EXE";
         e.options.extension = ".EXE";
       }},
      {" foo", [](Expected& e) { e.options.pattern = "FOO..."; }},
      // A last "." or ".." names that directory; a "." in a directory name
      // is no extension.
      {" .", [](Expected& e) { e.options.startDir = "C:\\WORK\\"; }},
      {" ..", [](Expected& e) { e.options.startDir = "C:\\"; }},
      {" GAMES\\..", [](Expected& e) { e.options.startDir = "C:\\WORK\\"; }},
      {" .\\GAMES\\", [](Expected& e) { e.options.startDir = "C:\\WORK\\GAMES\\"; }},
      {" ..\\GAMES\\", [](Expected& e) { e.options.startDir = "C:\\GAMES\\"; }},
      {" C:\\OLD.DOS\\", [](Expected& e) { e.options.startDir = "C:\\OLD.DOS\\"; }},
      {" C:\\OLD.DOS\\P*",
       [](Expected& e) {
         e.options.startDir = "C:\\OLD.DOS\\";
         e.options.pattern = "P*...";
       }},
      {" d:*.exe",
       [](Expected& e) {
         // Only C:\WORK was set on the platform, so drive D starts at its root.
         e.options.startDir = "D:\\";
         e.options.pattern = "*.EXE";
         e.options.extension = ".EXE";
         e.options.startDrive = 4;
       }},
      {" C:\\GAMES\\", [](Expected& e) { e.options.startDir = "C:\\GAMES\\"; }},
      {" C:\\GAMES", [](Expected& e) { e.options.startDir = "C:\\"; e.options.pattern = "GAMES..."; }},
      // Options first: the first word, /C, is the file specification.
      {" /C *.EXE", [](Expected& e) { e.options.mode = 'C'; e.options.pattern = "/C..."; }},
      // Quoted texts are upper-cased by the code page table, the file
      // pattern only from a to z.
      {" \x82t\x82.com '\x82t\x82\x84'",
       [](Expected& e) {
         e.options.pattern = "\x82T\x82.COM";
         e.options.extension = ".COM";
         // Byte 0x82 (é) becomes 0x90 (É) here, while the pattern above keeps it as 0x82.
         e.options.beforeText = "\x90T\x90\x8E";
       }},
      // A tail of blanks and control characters only: the scan ends.
      {"\t", [](Expected&) {}},
      {" \x01 ", [](Expected&) {}},
  };
  for (const Case& c : cases) {
    VirtualPlatform vp;
    vp.setCurrentDirectory("C:\\WORK");
    vp.setCommandTail(c.tail);
    ListingStream out(vp);
    Options options;
    // A value left from before must not survive: the expected currentDir is whatever a new Options
    // holds.
    options.currentDir = "stale";
    parseOptions(vp, out, options);
    Expected expected = defaults();
    c.change(expected);
    EXPECT_EQ(describe(options, out.pausePerPage),
              describe(expected.options, expected.pausePerPage))
        << "tail: " << c.tail;
    EXPECT_TRUE(vp.written().empty()) << c.tail;
  }
}

TEST(ParseOptions, LongPathsAreNotCut) {
  std::string dir = "C:\\";
  while (dir.size() + 9 <= 255) dir += "ABCDEFGH\\";
  ASSERT_EQ(dir.size(), 255u);  // the final '\' counted
  VirtualPlatform vp;
  vp.setCommandTail(" " + dir + "*.COM");
  ListingStream out(vp);
  Options options;
  parseOptions(vp, out, options);
  EXPECT_EQ(options.startDir, dir);
  EXPECT_EQ(options.pattern, "*.COM");
}

TEST(CommandTail, FirstParameterIsTheFirstWordAsTyped) {
  // Leading blanks and control characters are skipped, and the next one ends the word; a slash
  // does not. The literal after \x1f is split because a, b and c are hex digits the escape would
  // otherwise take in.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\x01", ""},
      {" *.exe /c", "*.exe"},
      {"\t\x1f" "abc\tdef", "abc"},
      {" \x82t\x82.com", "\x82t\x82.com"},  // codes above 127 are word characters
      {"/u1/r 'x y'", "/u1/r"},
  };
  for (const auto& [tail, first] : cases) {
    VirtualPlatform vp;
    vp.setCommandTail(tail);
    EXPECT_EQ(firstParameter(vp), first) << tail;
    // Read after firstParameter, the tail must still be whole: looking at the first word uses
    // nothing up.
    EXPECT_EQ(readCommandTail(vp), tail);
  }
}

TEST(TakeQuotedText, TakesTheTextAndBothMarks) {
  std::string scan = "'A -B/C' /X ";
  EXPECT_EQ(takeQuotedText(scan), "A -B/C");
  EXPECT_EQ(scan, " /X ");
  // A closed pair with nothing inside gives an empty text, which differs from the nullopt for a
  // missing closing mark below.
  scan = "''REST";
  EXPECT_EQ(takeQuotedText(scan), "");
  EXPECT_EQ(scan, "REST");
  scan = "'OPEN";
  EXPECT_EQ(takeQuotedText(scan), std::nullopt);
}

}  // namespace
}  // namespace paksniff
