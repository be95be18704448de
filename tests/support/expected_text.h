// Expected standard output built from the documented layout: boxes, listing
// lines, the totals report and the usage screen, as code page 437 bytes with
// CR LF line ends. Shared by the in-process run tests and the end-to-end ones.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace paksniff::expected {

inline const std::string kNoCompressor = "  -              ";

inline const std::string kCrLf = "\r\n";
inline const std::string kWindowsMark = "\xB1";
inline const std::string kOverlayMark = "\xF0";

// A number as the listing shows it: below 1,000 as it is, else as written
// out here for each number the tests use, so that a fault of the program's
// grouping shows rather than being made again here.
inline std::string thousands(int64_t value) {
  if (value > -1000 && value < 1000) return std::to_string(value);
  struct Known {
    int64_t value;
    const char* shown;
  };
  static const Known kKnown[] = {
      {1024, "1,024"}, {1025, "1,025"}, {1124, "1,124"}, {1500, "1,500"}, {2000, "2,000"},
      {2048, "2,048"}, {3000, "3,000"}, {4000, "4,000"}, {4096, "4,096"}, {9000, "9,000"},
  };
  for (const Known& k : kKnown) {
    if (k.value == value) return k.shown;
  }
  ADD_FAILURE() << "no text written out for the number " << value;
  return "?";
}

inline std::string repeat(const std::string& s, size_t count) {
  std::string result;
  for (size_t i = 0; i < count; ++i) result += s;
  return result;
}

// A three-line box: fitted to the text, or 77 wide with the right side in
// column 79.
inline std::string box(const std::string& text, bool wide = false) {
  size_t width = wide ? 77 : text.size() + 2;
  size_t pad = wide && text.size() < 75 ? 75 - text.size() : 0;
  return "\xDA" + repeat("\xC4", width) + "\xBF" + kCrLf +  //
         "\xB3 " + text + std::string(pad, ' ') + " \xB3" + kCrLf +
         "\xC0" + repeat("\xC4", width) + "\xD9" + kCrLf;
}

// The fatal-error report: two empty lines, the box, two more.
inline std::string errorReport(const std::string& message) {
  return kCrLf + kCrLf + box("ERROR: " + message) + kCrLf + kCrLf;
}

// Name and size, the size ending in column 24.
inline std::string nameAndSize(const std::string& name, int64_t size) {
  std::string n = thousands(size);
  size_t used = name.size() + n.size();
  return name + std::string(used < 24 ? 24 - used : 0, ' ') + n;
}

inline std::string line(const std::string& name, int64_t size, const std::string& label) {
  return nameAndSize(name, size) + " " + label + kCrLf;
}

inline const char* const kNames[13] = {"",        "LZEXE",    "PKLITE",   "DIET",   "LEXEM",
                                       "SHRINK",  "SEA-AXE",  "TINYPROG", "EXECUTRX", "SCRNCH",
                                       "ICE",     "OPTLINK",  "EXEPACK"};

// The compressors by the numbers of their cells in the table.
enum Compressor : int {
  kLzexe = 1, kPklite, kDiet, kLexem, kShrink, kSeaAxe, kTinyprog, kExecutrx,
  kScrnch, kIce, kOptlink, kExepack,
};

// The totals report as a test expects it: which boxes stand in it and every
// number they show, each written out by the test from what it knows of the
// files, so that a fault in what the program counts, sums or chooses to show
// is a difference here. Nothing below is worked out from anything else.
struct Totals {
  // The first box: "Compressed files = ...; Uncompressed files = ...;
  // Total = ...", or with /C a letter (`chosen`, a compressor's number)
  // "Files compressed by NAME = chosenShown; Total compressed files =
  // compressed", which shows neither `uncompressed` nor `total`.
  int compressed = 0, uncompressed = 0, total = 0;
  int chosen = 0, chosenShown = 0;
  // The count in each compressor's cell of the table, by its number.
  std::array<int, 13> table{};
  // The box of the WINDOWS and overlay files, when it stands in the report.
  bool windowsBox = false;
  int windows = 0, overlays = 0;
  // The box of the misnamed files, when it stands there: fitted to its text
  // or 77 wide.
  bool misnamedBox = false, misnamedWide = false;
  int notCom = 0, notComShown = 0, notExe = 0, notExeShown = 0, misnamedTotal = 0;
  // The cluster note of /V, with the bytes of a cluster.
  bool clusterBox = false;
  int64_t clusterBytes = 0;
};

inline std::string tableRow(const Totals& t, int first, int last, bool names) {
  std::string row = "\xB3  ";
  for (int id = first; id <= last; ++id) {
    std::string cell = names ? kNames[id] : thousands(t.table[id]);
    row += cell + std::string(9 - cell.size(), ' ');
  }
  return row + std::string(78 - row.size(), ' ') + "\xB3" + kCrLf;
}

// The totals report as it follows the listing: the boxes `t` names, drawn.
inline std::string totals(const Totals& t) {
  // A number stated for a box that does not stand in the report would be
  // checked by nothing.
  if (t.table[0] != 0) ADD_FAILURE() << "the table has no cell 0";
  if (t.chosen != 0 && (t.uncompressed != 0 || t.total != 0)) {
    ADD_FAILURE() << "the box of /C shows no uncompressed files and no total";
  }
  if (!t.windowsBox && (t.windows != 0 || t.overlays != 0)) {
    ADD_FAILURE() << "WINDOWS or overlay files stated without their box";
  }
  if (!t.misnamedBox && (t.notCom != 0 || t.notComShown != 0 || t.notExe != 0 ||
                         t.notExeShown != 0 || t.misnamedTotal != 0 || t.misnamedWide)) {
    ADD_FAILURE() << "misnamed files stated without their box";
  }
  if (!t.clusterBox && t.clusterBytes != 0) ADD_FAILURE() << "a cluster stated without its box";
  std::string s = kCrLf;
  if (t.chosen != 0) {
    s += box(std::string("Files compressed by ") + kNames[t.chosen] + " = " +
                 thousands(t.chosenShown) + "; Total compressed files = " + thousands(t.compressed),
             true);
  } else {
    s += box("Compressed files = " + thousands(t.compressed) + "; Uncompressed files = " +
                 thousands(t.uncompressed) + "; Total = " + thousands(t.total),
             true);
  }
  s += "\xDA" + repeat("\xC4", 77) + "\xBF" + kCrLf;
  s += tableRow(t, 1, 8, true) + tableRow(t, 1, 8, false);
  s += "\xB3  " + std::string(75, ' ') + "\xB3" + kCrLf;
  s += tableRow(t, 9, 12, true) + tableRow(t, 9, 12, false);
  s += "\xC0" + repeat("\xC4", 77) + "\xD9" + kCrLf;
  if (t.windowsBox) {
    s += box("No. of WINDOWS files (\xB1) = " + thousands(t.windows) +
                 "; No. of apparent overlay files (\xF0) = " + thousands(t.overlays),
             true);
  }
  if (t.misnamedBox) {
    s += box("Non .COM files = " + thousands(t.notCom) + "; shown = " + thousands(t.notComShown) +
                 "; Non .EXE files = " + thousands(t.notExe) +
                 "; shown = " + thousands(t.notExeShown) +
                 "; Total = " + thousands(t.misnamedTotal),
             t.misnamedWide);
  }
  if (t.clusterBox) {
    s += box("% value is the compression required to save 1 more cluster (" +
                 thousands(t.clusterBytes) + " bytes)",
             true);
  }
  return s;
}

// --- The usage screen

inline const std::vector<std::string> kUsagePage1 = {
    "PAKSNIFF.EXE  Ver. 3.6 (12-07-91)",
    "",
    "Shows which .EXE & .COM files have been compressed by PKLITE, LZEXE, DIET, AXE,",
    "LEXEM, TINYPROG, SHRINK, EXECUTRIX, SCRNCH, ICE, OPTLINK, or EXEPACK, plus",
    "ID's WINDOWS .EXE files, misnamed .EXE & .COM files, and overlays.  Output",
    "sort by size, name, date, or time, & is redirectable.  Subdir. looping.",
    "",
    "USAGE is:  PAKSNIFF {filespec}  {/option}...   [{filespec} can take wildcards].",
    "",
    "Listing options (can use - or / to start each option):",
    "  /A  -- All specified files (default is all .COM and .EXE files)",
    "  /C  -- Compressed files only; suboptions:",
    "         /CL = Lzexe   /CP = Pklite  /CD = Diet  /CU = execUtrx  /CX = leXem",
    "         /CC = sCrnch  /CS = Shrink  /CA = Axe   /CT = Tinyprog  /CI = Ice",
    "         /CO = Optlink /CE = Exepack",
    "  /U  -- Uncompressed files only (use /Un, n = 0{=\xAB},1,2,4 to list files > nK)",
    "  /M  -- Misnamed .COM and .EXE files only (no wildcards accepted)",
    "  /E  -- displays -1 for EXEPACK compression; EXEPACK testing NOT included",
    "         (speeds up testing)",
    "",
    "Sort options:",
    "  /S  -- by file Size (default)     /D  -- by file Date",
    "  /N  -- by file Name               /T  -- by file Time",
    "",
};
inline const std::string kKeyPrompt = std::string(29, ' ') + "(press any key to continue)";

// Page 2 after its first line, the empty one that starts it.
inline const std::vector<std::string> kUsagePage2 = {
    "Other options:",
    "  /X  -- eXclude display of all information except totals",
    "  /L  -- Loop through subdirectories",
    "  /P  -- Pause after each 25 lines",
    "  /V  -- Verbose mode; shows file dates and times",
    "  /R  -- Redirect mode; suppress most banners and file info",
    "",
    "  You can add up to 2 strings (a BEFORE file-list string and an AFTER file-",
    "  list string) to redirected output.  Just put the strings in single quotes;",
    "  spaces are allowed.",
    "",
    "         EXAMPLE:  PAKSNIFF /u/r 'PKlite -o'",
    "",
    "  This will output a list of UNcompressed files preceded by \"PKlite -o\", which",
    "  can be redirected to a batch file (e.g., by adding \"> temp.bat\").",
    "",
    "If the \xB1 symbol shows in an information line for a file, then that file is a",
    "WINDOWS .EXE file.  If the \xF0 symbol shows, then that file APPEARS to use",
    "overlays (the calculated file size is not equal to the actual file size).",
    "\"X\" for a PKLITE file means \"eXtra\" compression; \"L\" means \"Large extractor\".",
};

// The closing line of page 2 is this program's own notice, centred on the
// 80-column screen, with no line end.
inline const std::string kClosingNotice =
    "paksniff for POSIX hosts; free to use, share and change";

inline std::string centred(const std::string& text) {
  return std::string(text.size() < 80 ? (80 - text.size()) / 2 : 0, ' ') + text;
}

// The whole usage screen on standard output: the bell, page 1 up to the key
// prompt, then (after the key) an empty line and page 2.
inline std::string usageScreen() {
  std::string s = "\a";
  for (const std::string& l : kUsagePage1) s += l + kCrLf;
  s += kKeyPrompt;
  s += kCrLf;
  for (const std::string& l : kUsagePage2) s += l + kCrLf;
  return s + centred(kClosingNotice);
}

}  // namespace paksniff::expected
