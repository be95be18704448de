// What --deep reads of a program besides the stubs at its entry point: the
// header a packer keeps in its stub (UPX's "UPX!", believed only with its
// own checksum), the DOS extender whose stub starts the program (by a text
// of the stub or by its code), and behind the stub of an extender that
// loads a protected-mode image, the packer of that image. Each is a table
// of rows; the functions only walk them over the bytes already gathered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "detect/code_fingerprints.h"
#include "detect/entry_code.h"
#include "detect/file_bytes.h"
#include "detect/header_block.h"
#include "platform/platform.h"

namespace paksniff {

// Where an extender's stub shows itself: a text in the file's first bytes
// (the header block); a text in the rest of the stub of a linear (LE or
// LX) executable, before its new header and within its first
// kLinearStubBytes; the stub's code at the entry point.
enum class ExtenderPlace : uint8_t { firstBytes, linearStub, entry };

// A DOS extender, told by its stub.
struct ExtenderFingerprint {
  std::string_view name;
  ExtenderPlace place;
  // The text looked for anywhere in its place, or for ExtenderPlace::entry
  // a pattern at the entry point, as the code fingerprints' patterns are.
  std::string_view bytes;
  // The version stands right after this text in the header block and is made
  // of `versionChars` (at most 8 of them); none when empty.
  std::string_view versionAfter = {};
  std::string_view versionChars = "0123456789.";
  // The stub loads a protected-mode program that follows it in the file,
  // where the image its EXE header declares ends.
  bool imageFollows = false;
};

constexpr size_t kExtenderFingerprints = 10;
extern const std::array<ExtenderFingerprint, kExtenderFingerprints> ExtenderFingerprints;
constexpr size_t kLinearStubBytes = 32768;

// The first extender row of the first bytes that the block shows, or nullptr.
const ExtenderFingerprint* extenderByText(const HeaderBlock& block);
// The extender of a file with the EXE mark: by its first bytes, else by the
// stub of a linear executable (as far as it was gathered), else (when the
// entry bytes were taken) by code; nullptr when none shows one.
const ExtenderFingerprint* findExtender(const FileBytes& bytes, const EntryBytes* code);
// The version the extender's stub states in the block, or empty.
std::string extenderVersion(const ExtenderFingerprint& extender, const HeaderBlock& block);
// The bytes of a linear executable's stub after the header block, which the
// rows of ExtenderPlace::linearStub are looked for in: from the end of the
// block to the new header (at most to kLinearStubBytes), when the new header
// `mark` (its first two bytes) is "LE" or "LX"; none for any other file.
std::optional<ReadRange> linearStubRange(const HeaderBlock& block, const uint8_t mark[2]);

// Where a packer's header lies: in the stub's bytes after the entry point,
// in the file's first bytes (the header block), or in the first
// kLoadedImageBytes of the image an extender's stub loads.
enum class HeaderPlace : uint8_t { afterEntry, firstBytes, loadedImage };

// A packer found by the header its stub keeps (when no stub of the code
// fingerprints names it): UPX's pack header, of the format byte UPX gives
// each kind of program.
struct PackHeaderMark {
  CompressorId compId;
  HeaderPlace place;
  ProgramForm form;
  uint8_t format;
  // The version follows this text in the same bytes (digits and dots); none when empty.
  std::string_view versionAfter;
};

constexpr size_t kPackHeaderMarks = 5;
extern const std::array<PackHeaderMark, kPackHeaderMarks> PackHeaderMarks;

// Whether a UPX header of `format` starts at index `at` of `bytes` and its
// checksum holds: "UPX!", the header's version (10 on) and format, and
// the remainder of 251 of the sum of its bytes after the magic, which its
// last byte holds.
bool upxHeaderAt(std::span<const uint8_t> bytes, size_t at, uint8_t format);
// The first index of such a header in `bytes`, or none.
std::optional<size_t> findUpxHeader(std::span<const uint8_t> bytes, uint8_t format);

// The file offset where the image the EXE header declares ends, when the
// file goes on past it: where an extender's stub finds the program it loads.
std::optional<int64_t> loadedImageOffset(const HeaderBlock& block);
constexpr size_t kLoadedImageBytes = 4096;

// Assigns the verdict of a packer found by its header (Evidence::code, as
// the bytes of its stub), from the entry bytes `code` (when taken), the
// first bytes, or the image gathered in `bytes` behind the stub of
// `extender` (the file's, from findExtender); false when no row finds one.
bool findPackerByHeader(const FileBytes& bytes, const EntryBytes* code,
                        const ExtenderFingerprint* extender, Verdict& verdict);

// Whether the stub at the entry of a file that `row` of the signature table
// marks can tell its version more closely than the mark (LZEXE's 0.91e
// behind the mark of 0.91), so that --deep reads the entry of such a file.
bool stubMayRefine(const SignatureEntry& row);
// A mark verdict takes the version the stub at its entry proves, when the
// stub is the same compressor's and its version refines the mark's (none
// given, or the mark's with more after it).
void refineMarkVersion(Verdict& verdict, const CodeFingerprint* code);

}  // namespace paksniff
