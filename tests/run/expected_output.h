// Expected standard output of whole runs, built from the documented layout
// of boxes, listing lines and the totals report, and the program files the
// runs look at.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace paksniff::expected {

inline const std::string kCrLf = "\r\n";

// 1234567 gives 1,234,567.
inline std::string thousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return value < 0 ? "-" + digits : digits;
}

inline std::string repeat(const std::string& s, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += s;
  return result;
}

// A three-line box: fitted to the text, or 77 wide.
inline std::string box(const std::string& text, bool wide = false) {
  int width = wide ? 77 : static_cast<int>(text.size()) + 2;
  int pad = wide ? 75 - static_cast<int>(text.size()) : 0;
  return "\xDA" + repeat("\xC4", width) + "\xBF" + kCrLf +  //
         "\xB3 " + text + std::string(pad > 0 ? pad : 0, ' ') + " \xB3" + kCrLf +
         "\xC0" + repeat("\xC4", width) + "\xD9" + kCrLf;
}

// A normal listing line: the size ends in column 24.
inline std::string line(const std::string& name, int64_t size, const std::string& label) {
  std::string n = thousands(size);
  int pad = 24 - static_cast<int>(name.size() + n.size());
  return name + std::string(pad > 0 ? pad : 0, ' ') + n + " " + label + kCrLf;
}

inline const std::string kNoCompressor = "  -              ";

inline const char* const kNames[13] = {"",        "LZEXE",    "PKLITE",   "DIET",   "LEXEM",
                                       "SHRINK",  "SEA-AXE",  "TINYPROG", "EXECUTRX", "SCRNCH",
                                       "ICE",     "OPTLINK",  "EXEPACK"};

struct Totals {
  std::array<int, 13> perCompressor{};
  int compressedTotal = 0;
  int compressedShown = 0;
  int notComFiles = 0, notComShown = 0, notExeFiles = 0, notExeShown = 0;
  int windowsFiles = 0, overlayFiles = 0;
  int chosenCompressor = 0;  // the id named by /C, 0 for none
  bool misnamedMode = false;
  bool fullWidthBoxes = false;
  bool verbose = false;
  int clusterSize = 512;
};

inline std::string tableRow(const Totals& t, int first, int last, bool names) {
  std::string row = "\xB3  ";
  for (int id = first; id <= last; ++id) {
    std::string cell = names ? kNames[id] : thousands(t.perCompressor[id]);
    row += cell + std::string(9 - cell.size(), ' ');
  }
  return row + std::string(79 - 1 - row.size(), ' ') + "\xB3" + kCrLf;
}

// The totals report as it follows the listing.
inline std::string totals(const Totals& t) {
  std::string s = kCrLf;
  if (t.chosenCompressor != 0) {
    s += box(std::string("Files compressed by ") + kNames[t.chosenCompressor] + " = " +
                 thousands(t.compressedShown) +
                 "; Total compressed files = " + thousands(t.compressedTotal),
             true);
  } else {
    s += box("Compressed files = " + thousands(t.compressedTotal) + "; Uncompressed files = " +
                 thousands(t.perCompressor[0]) +
                 "; Total = " + thousands(t.compressedTotal + t.perCompressor[0]),
             true);
  }
  s += "\xDA" + repeat("\xC4", 77) + "\xBF" + kCrLf;
  s += tableRow(t, 1, 8, true) + tableRow(t, 1, 8, false);
  s += "\xB3  " + std::string(75, ' ') + "\xB3" + kCrLf;
  s += tableRow(t, 9, 12, true) + tableRow(t, 9, 12, false);
  s += "\xC0" + repeat("\xC4", 77) + "\xD9" + kCrLf;
  if (t.windowsFiles > 0 || t.overlayFiles > 0) {
    s += box("No. of WINDOWS files (\xB1) = " + thousands(t.windowsFiles) +
                 "; No. of apparent overlay files (\xF0) = " + thousands(t.overlayFiles),
             true);
  }
  bool misnamed = t.notComFiles != 0 || t.notExeFiles != 0;
  if (t.misnamedMode || misnamed) {
    s += box("Non .COM files = " + thousands(t.notComFiles) + "; shown = " +
                 thousands(t.notComShown) + "; Non .EXE files = " + thousands(t.notExeFiles) +
                 "; shown = " + thousands(t.notExeShown) +
                 "; Total = " + thousands(t.notComFiles + t.notExeFiles),
             t.fullWidthBoxes || misnamed);
  }
  if (t.verbose) {
    s += box("% value is the compression required to save 1 more cluster (" +
                 thousands(t.clusterSize) + " bytes)",
             true);
  }
  return s;
}

// --- Program files

// Bytes of a .COM program that no compressor made.
inline std::string plainCom(size_t size = 4) {
  std::string bytes = "\xB4\x4C\xCD\x21";  // mov ah,4Ch; int 21h
  bytes.resize(size, '\x90');
  return bytes;
}

// A .COM program packed by SHRINK.
inline std::string shrinkCom(size_t size = 8) {
  std::string bytes = "\x50\x9C\xFC\xBE";
  bytes.resize(size, '\x90');
  return bytes;
}

// An EXE file of `size` bytes (64 or more) whose header declares exactly
// that size, with one relocation entry and no new-style header.
inline std::string plainExe(size_t size = 64) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[2] = static_cast<char>((size % 512) & 0xFF);
  bytes[3] = static_cast<char>((size % 512) >> 8);
  bytes[4] = static_cast<char>(((size + 511) / 512) & 0xFF);
  bytes[5] = static_cast<char>(((size + 511) / 512) >> 8);
  bytes[6] = 1;
  return bytes;
}

// An EXE file packed by PKLITE 1.15.
inline std::string pkliteExe() {
  std::string bytes = plainExe(64);
  bytes[0x1C] = 15;
  bytes[0x1D] = 0x01;
  bytes[0x1E] = 'P';
  bytes[0x1F] = 'K';
  return bytes;
}
inline const std::string kPkliteLabel = "  PKLITE v. 1.15";

// An EXE file ending in the EXEPACK unpacker's message.
inline std::string exepackExe() {
  std::string trailer = "\x4C\xCD\x21Packed file is corrupt";
  std::string bytes = plainExe(64 + trailer.size());
  bytes.replace(64, trailer.size(), trailer);
  return bytes;
}
inline const std::string kExepackLabel = "  EXEPACK       ";

}  // namespace paksniff::expected
