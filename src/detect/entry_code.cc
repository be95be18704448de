/*
 * Goes from the header block to an entry offset, from there to a range of bytes around it, and
 * from those bytes to the first table row that fits and the verdict it gives. locateEntry feeds
 * both entryReach and entryBytesOf, so the range a caller gathers is the one copied back. Nothing
 * here reads from disk: bytes beyond the header block must have been added to the FileBytes before
 * entryBytesOf is called. No state is kept between calls.
 */
#include "detect/entry_code.h"

#include <algorithm>
#include <string>

#include "detect/catalogue.h"
#include "detect/probes.h"

namespace paksniff {

namespace {

// EXE header fields, as file offsets.
constexpr size_t kHeaderParagraphs = 0x08;
constexpr size_t kInitialIp = 0x14;
constexpr size_t kInitialCs = 0x16;
// One past the CS word at 0x16, the last field used here, so a single length check covers all
// three.
constexpr size_t kHeaderBytesNeeded = 0x18;

constexpr uint8_t kMajorBits = 0x0F;

// Takes only 0-9 and capital A-F ('B' gives 11) and checks nothing, so patterns must be written in
// capitals.
uint8_t hexValue(char c) {
  return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

// Whether the block holds the fingerprint's header mark at its offset.
bool headerMarkHolds(const CodeFingerprint& fingerprint, const HeaderBlock* block) {
  const std::string_view mark = fingerprint.headerMark;
  if (block == nullptr || !blockHolds(*block, fingerprint.headerMarkAt, mark.size())) return false;
  // Block index = file offset + 1.
  const uint8_t* at = block->bytes.data() + 1 + fingerprint.headerMarkAt;
  return std::equal(mark.begin(), mark.end(), at,
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// Index 1 gives 'A' and index 2 gives 'B'. The search starts at 1 because '@', which index 0 would
// give, is the answer for an id without a letter.
char letterFor(CompressorId id) {
  for (size_t i = 1; i < OptionLetterMap.size(); ++i) {
    if (OptionLetterMap[i] == id) return static_cast<char>('@' + i);
  }
  return '@';
}

// The version a code finding shows: what the stub proves, else a PKLITE
// version word that the stub is known to carry, else "?.??".
void setCodeVersion(Verdict& verdict, const CodeFingerprint& fingerprint, const HeaderBlock& block) {
  if (!fingerprint.version.empty()) {
    verdict.version = std::string(fingerprint.version);
    return;
  }
  // A negative versionWordAt means that the row names no version word.
  if (fingerprint.versionWordAt >= 0 && blockHolds(block, fingerprint.versionWordAt, 2)) {
    // Block index = file offset + 1.
    uint8_t minor = block.bytes[static_cast<size_t>(fingerprint.versionWordAt) + 1];
    uint8_t flags = block.bytes[static_cast<size_t>(fingerprint.versionWordAt) + 2];
    // The minor number is the first byte in the file; the major is the low four bits of the
    // second. Only those bits enter the range test, while setPkliteVersion gets the whole flags
    // byte.
    uint16_t version = pkliteVersion(flags & kMajorBits, minor);
    if (version >= fingerprint.lowest && version <= fingerprint.highest) {
      setPkliteVersion(verdict, flags, minor);
      return;
    }
  }
  verdict.version = "?.??";
}

}  // namespace

std::optional<EntryPoint> locateEntry(const HeaderBlock& block) {
  if (block.fileSize <= 0) return std::nullopt;
  if (!hasExeMark(block)) return EntryPoint{ProgramForm::com, 0, 0};
  if (!blockHolds(block, 0, kHeaderBytesNeeded)) return std::nullopt;
  // With 4 header paragraphs, CS FFFE and IP 0030 the image starts at 64 and the entry is 64 - 32
  // + 48 = 80.
  int64_t imageStart = int64_t{blockWord(block, kHeaderParagraphs)} * 16;
  int64_t segment = static_cast<int16_t>(blockWord(block, kInitialCs));
  int64_t entry = imageStart + segment * 16 + blockWord(block, kInitialIp);
  // Callers rely on these bounds: entryReach subtracts from the entry and converts the result to
  // an unsigned size.
  if (entry < imageStart || entry >= block.fileSize) return std::nullopt;
  return EntryPoint{ProgramForm::exe, imageStart, entry};
}

std::optional<EntryReach> entryReach(const HeaderBlock& block) {
  std::optional<EntryPoint> at = locateEntry(block);
  if (!at) return std::nullopt;
  // The start is at most kCodeReachBefore below the entry, so the count never exceeds the array in
  // EntryBytes, and entryBytesOf can copy it without a check of its own.
  int64_t start = std::max(at->imageStart, at->entry - static_cast<int64_t>(kCodeReachBefore));
  size_t before = static_cast<size_t>(at->entry - start);
  return EntryReach{start, before + kCodeReachAfter};
}

bool entryBytesOf(const FileBytes& bytes, EntryBytes& out) {
  std::optional<EntryPoint> at = locateEntry(bytes.block());
  std::optional<EntryReach> reach = entryReach(bytes.block());
  if (!at || !reach) return false;
  out.form = at->form;
  out.entry = static_cast<size_t>(at->entry - reach->start);
  out.length = bytes.copy(reach->start, out.bytes.data(), reach->count);
  // The copy may come up short. With the entry at index 40, 40 bytes held are too few and 41 are
  // enough.
  return out.length > out.entry;
}

bool patternMatches(std::string_view pattern, int offset, std::span<const uint8_t> code,
                    size_t entry) {
  const size_t count = patternBytes(pattern);
  // The pattern's span [entry + offset, entry + offset + count) must lie in code.
  if (entry > code.size()) return false;
  if (offset < 0 && static_cast<size_t>(-offset) > entry) return false;
  // With the entry at 32, an offset of -3 and 5 pattern bytes, the span is [29, 34).
  const size_t begin = offset < 0 ? entry - static_cast<size_t>(-offset)
                                  : entry + static_cast<size_t>(offset);
  // Compared by subtraction, since begin + count could wrap around; the first test keeps the
  // subtraction from going below zero.
  if (begin > code.size() || count > code.size() - begin) return false;
  for (size_t i = 0; i < count; ++i) {
    // Each pattern byte takes three characters, two digits and a separator, so byte 2 starts at
    // character 6. A '?' in the first place lets any byte pass.
    char high = pattern[3 * i];
    if (high == '?') continue;
    uint8_t value = static_cast<uint8_t>(hexValue(high) << 4 | hexValue(pattern[3 * i + 1]));
    if (code[begin + i] != value) return false;
  }
  return true;
}

bool fingerprintMatches(const CodeFingerprint& fingerprint, std::span<const uint8_t> code,
                        size_t entry) {
  return patternMatches(fingerprint.pattern, fingerprint.offset, code, entry);
}

const CodeFingerprint* matchEntryCode(std::span<const uint8_t> code, size_t entry,
                                      ProgramForm form, const HeaderBlock* block) {
  // The first match wins, so a narrower row has to stand before a broader one that fits the same
  // code.
  for (const CodeFingerprint& fingerprint : CodeFingerprints) {
    if (fingerprint.form != form || !fingerprintMatches(fingerprint, code, entry)) continue;
    if (!fingerprint.headerMark.empty() && !headerMarkHolds(fingerprint, block)) continue;
    return &fingerprint;
  }
  return nullptr;
}

const CodeFingerprint* findEntryCode(const EntryBytes& code, const HeaderBlock& block) {
  // Only the bytes held are passed on, so the unfilled rest of the array cannot take part in a
  // match.
  return matchEntryCode(std::span<const uint8_t>(code.bytes.data(), code.length), code.entry,
                        code.form, &block);
}

const CodeFingerprint* findEntryCode(const FileBytes& bytes) {
  EntryBytes code;
  if (!entryBytesOf(bytes, code)) return nullptr;
  return findEntryCode(code, bytes.block());
}

void assignCodeVerdict(Verdict& verdict, const CodeFingerprint& fingerprint,
                       const HeaderBlock& block) {
  const CompressorId id = fingerprint.compId;
  verdict.compId = id;
  verdict.variant = 1;
  verdict.letters = {'@', letterFor(id)};
  verdict.version.clear();
  verdict.pkliteExtra = verdict.pkliteLarge = false;
  // The compressors whose marks tell a version show one, "?.??" when the
  // stub does not tell it; the others show the version their stub proves.
  if (id == kLzexeId || id == kDietId || id == kPkliteId) {
    setCodeVersion(verdict, fingerprint, block);
  } else {
    // A row without a version leaves the verdict's version empty here.
    verdict.version = std::string(fingerprint.version);
  }
  verdict.evidence = Evidence::code;
}

}  // namespace paksniff
