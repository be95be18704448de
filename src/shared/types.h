// The records every subsystem shares: the run's options, its counters, the
// verdict on one file, and the entries of the file and directory lists.
// Texts are byte strings of code page 437 characters.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff {

using CompressorId = uint8_t;  // 0 = no compressor, 1 to 12 and (--deep) beyond, as in the catalogue

// Every user choice of the run, filled once by parseOptions. Afterwards only
// the run driver writes it: clusterSize once (from startDrive), currentDir
// per directory, pattern per pass.
struct Options {
  std::string startDir;    // directory of the file specification, with drive and final '\'
  std::string pattern;     // name and extension of the file pattern, at most 12 characters
  std::string extension;   // ".EXE", "..." when none was given, "" when the name has no dot
  std::string currentDir;  // the directory being listed
  std::string beforeText;  // first quoted text of the command line
  std::string afterText;   // second (or last) quoted text
  char mode = 'A';              // A all, C compressed, U uncompressed, M misnamed
  char sortKey = 'S';           // S size, N name, D date, T time
  char compressorLetter = '@';  // /C suboption letter; '@' is any compressor
  uint16_t sizeThreshold = 0;   // /Un limit in bytes, read only while sizeFilter is set
  uint8_t startDrive = 0;       // drive of the start directory: 1 = A, 2 = B, 3 = C, ...
  int32_t clusterSize = 0;      // bytes per cluster of that drive, set by the run driver
  bool sizeFilter = false;
  bool redirect = false;
  bool loopSubdirs = false;
  bool fullWidthBoxes = false;
  bool verbose = false;
  bool totalsOnly = false;
  bool exepackTesting = true;
};

// Whether a file's extension agrees with its format. The value is also the
// index of the file's status counter in the Tally.
enum class ExtensionStatus : int16_t {
  Unset = 0,  // only between the reset of a verdict and the extension test
  Agrees = -1,
  NotCom = -2,  // a .COM name on a file with the EXE mark
  NotExe = -3,  // an .EXE name on a file without it
};

// The run-wide counters, indexed from -9 to 19: status counters at the
// ExtensionStatus value, per-compressor counters at the CompressorId (13 on
// for the packers only --deep finds).
// Held in 32 bits so a large collection never prints negative totals.
struct Tally {
  static constexpr int kLowest = -9;
  static constexpr int kHighest = 19;

  std::array<int32_t, kHighest - kLowest + 1> counters{};

  int32_t& operator[](int index) { return counters.at(static_cast<size_t>(index - kLowest)); }
  int32_t operator[](int index) const { return counters.at(static_cast<size_t>(index - kLowest)); }
  int32_t& operator[](ExtensionStatus s) { return (*this)[static_cast<int>(s)]; }
};

// Names of the Tally indexes below 0; 0 on are perCompressor[compId].
namespace tally {
constexpr int compressedTotal = -9;
constexpr int compressedShown = -8;
constexpr int windowsFiles = -7;
constexpr int overlayFiles = -6;
constexpr int notExeShown = -5;
constexpr int notComShown = -4;
constexpr int notExeFiles = -3;
constexpr int notComFiles = -2;
constexpr int agreeingFiles = -1;
constexpr int perCompressor(CompressorId id) { return id; }
}  // namespace tally

// A set of characters: "@" plus the option letter of the compressor found.
struct LetterSet {
  std::bitset<256> bits;

  LetterSet() = default;
  LetterSet(std::initializer_list<char> letters) {
    for (char c : letters) bits.set(static_cast<uint8_t>(c));
  }
  bool contains(char c) const { return bits.test(static_cast<uint8_t>(c)); }
  bool operator==(const LetterSet&) const = default;
};

// What a compressor verdict rests on: a mark at a fixed place (the DOS
// program's signatures), or the decompressor code at the entry point
// (--deep).
enum class Evidence : uint8_t { mark, code };

// The classification of one file; one run-wide instance refilled per file.
// The facts found make it; `label`, the listing's text, is rendered from
// them (detect/label.h) and nothing reads it to learn a fact.
struct Verdict {
  CompressorId compId = 0;
  uint8_t variant = 0;
  ExtensionStatus status = ExtensionStatus::Unset;
  LetterSet letters{'@'};
  std::string label = "  -              ";
  Evidence evidence = Evidence::mark;
  // The version the listing shows after "v. " ("0.91", "1.15XL", "?.??");
  // empty when it shows none.
  std::string version;
  // PKLITE's extra compression (X) and large extractor (L).
  bool pkliteExtra = false;
  bool pkliteLarge = false;
  // A new-style (NE) header; a declared size that differs from the real
  // one (never together with `windows`).
  bool windows = false;
  bool overlay = false;
  // The DOS extender whose stub starts the program (--deep), as the
  // catalogue names it, and its version where the stub tells it; empty
  // when there is none.
  std::string_view extender;
  std::string extenderVersion;
};

// One file of a pass's sorted list. The size is the host's 64-bit size.
struct FileEntry {
  std::string name;   // the 8.3 name, at most 12 characters
  int64_t size = 0;
  uint32_t time = 0;  // packed FAT stamp: date in the high half, time in the low
  uint8_t attr = 0;   // 1 read-only, 2 hidden, 4 system, 16 directory, 32 archive
};

// One directory of the work list; the list's order is its container's order.
struct DirNode {
  std::string path;  // ends in '\'
};

// Extensions of the two passes, indexed by the pass number.
inline constexpr const char* DefaultExtensions[2] = {"COM", "EXE"};

// DOS attribute bits.
namespace attr {
constexpr uint8_t readOnly = 1;
constexpr uint8_t hidden = 2;
constexpr uint8_t system = 4;
constexpr uint8_t volume = 8;
constexpr uint8_t directory = 16;
constexpr uint8_t archive = 32;
}  // namespace attr

// The longest DOS path the program works with, its final '\' counted.
constexpr size_t kMaxPathLength = 255;

}  // namespace paksniff
