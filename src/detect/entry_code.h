// Finding a packer by the code where its program starts (--deep): where the
// entry point lies, the bytes read around it, the fingerprint they show and
// the verdict a code finding gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "detect/code_fingerprints.h"
#include "detect/file_bytes.h"
#include "detect/header_block.h"
#include "detect/label.h"

namespace paksniff {

// Where a program starts, as file offsets: its load image from imageStart
// (right after the EXE header; 0 for a COM image), its entry at entry.
struct EntryPoint {
  ProgramForm form = ProgramForm::com;
  int64_t imageStart = 0;
  int64_t entry = 0;
};

// The entry point of the file whose first bytes `block` holds. A file with
// the EXE mark starts at header paragraphs * 16 + CS * 16 + IP, with CS
// taken as signed: the loader adds it to the load segment in 16 bits, so
// CS FFF0 with IP 0100 is the first byte of the image. Any other file is a
// COM image and starts at offset 0. None when the header fields are not all
// in the file, or the entry lies before the image (in the header) or at or
// past the end of the file.
std::optional<EntryPoint> locateEntry(const HeaderBlock& block);

// The file bytes around an entry point, as far as they were read: from the
// image start or kCodeReachBefore before the entry, whichever is later, to
// kCodeReachAfter after it or the end of the file.
struct EntryBytes {
  std::array<uint8_t, kCodeReachBefore + kCodeReachAfter> bytes{};
  size_t length = 0;  // bytes held
  size_t entry = 0;   // index of the entry point
  ProgramForm form = ProgramForm::com;
};

// The file bytes the entry code is read from: `count` bytes at `start`.
struct EntryReach {
  int64_t start = 0;
  size_t count = 0;
};
std::optional<EntryReach> entryReach(const HeaderBlock& block);

// The bytes around the file's entry point, from what was gathered. False
// when the file has no entry point or no byte at it.
bool entryBytesOf(const FileBytes& bytes, EntryBytes& out);

// The first fingerprint of the table, for programs of `form`, whose pattern
// stands in `code` at its offset from index `entry` and whose header mark,
// if it has one, `block` holds (without a block no such row matches);
// nullptr when none does. Reads nothing outside `code`: a pattern that would
// begin before it or end after it does not match, whatever `entry` is.
const CodeFingerprint* matchEntryCode(std::span<const uint8_t> code, size_t entry,
                                      ProgramForm form, const HeaderBlock* block = nullptr);

// The fingerprint the bytes at the file's entry point show, or nullptr.
const CodeFingerprint* findEntryCode(const FileBytes& bytes);
// The same from entry bytes already taken.
const CodeFingerprint* findEntryCode(const EntryBytes& code, const HeaderBlock& block);

// Whether `pattern` (the fingerprints' form) stands in `code` at `offset`
// bytes from index `entry`.
bool patternMatches(std::string_view pattern, int offset, std::span<const uint8_t> code,
                    size_t entry);
// Whether `fingerprint`'s pattern stands in `code` at its offset from `entry`.
bool fingerprintMatches(const CodeFingerprint& fingerprint, std::span<const uint8_t> code,
                        size_t entry);

// Assigns the verdict of a code finding: the compressor, its letters (none
// but "@" for a packer beyond the twelve), the label with CodeMark in its
// second column and the version the stub proves (or, for PKLITE, the
// version word of the header when it fits the stub; for LZEXE, DIET and
// PKLITE "?.??" when neither tells it), and Evidence::code. The status
// stays.
void assignCodeVerdict(Verdict& verdict, const CodeFingerprint& fingerprint,
                       const HeaderBlock& block);

}  // namespace paksniff
