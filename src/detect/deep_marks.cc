#include "detect/deep_marks.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "detect/catalogue.h"
#include "detect/probes.h"

namespace paksniff {

namespace {

constexpr uint8_t kUpxMagic[4] = {'U', 'P', 'X', '!'};
// UPX's header: the magic, its version, the format of the program, then the
// method, the level, sizes and checksums of the data; its last byte is the
// header's own checksum. From version 10 on it is 22 bytes long for a COM
// program, 27 for an EXE and 32 for the formats of 32-bit programs.
constexpr uint8_t kUpxFirstVersion = 10;
constexpr uint8_t kUpxDosCom = 1;
constexpr uint8_t kUpxDosSys = 2;
constexpr uint8_t kUpxDosExe = 3;
constexpr uint8_t kUpxDjgppCoff = 4;
constexpr size_t kUpxHeaderCom = 22;
constexpr size_t kUpxHeaderExe = 27;
constexpr size_t kUpxHeaderImage = 32;
constexpr unsigned kUpxChecksumModulus = 251;

// EXE header fields, as file offsets.
constexpr size_t kLastPageBytes = 0x02;
constexpr size_t kPageCount = 0x04;

size_t upxHeaderSize(uint8_t format) {
  if (format == kUpxDosCom || format == kUpxDosSys) return kUpxHeaderCom;
  if (format == kUpxDosExe) return kUpxHeaderExe;
  return kUpxHeaderImage;
}

// The index of `text` in `bytes`, or -1.
int32_t find(std::span<const uint8_t> bytes, std::string_view text) {
  return findBytes(bytes.data(), bytes.size(), reinterpret_cast<const uint8_t*>(text.data()),
                   text.size());
}

std::span<const uint8_t> fileBytesOf(const HeaderBlock& block) {
  return std::span<const uint8_t>(block.bytes.data() + 1, block.length);
}

// The characters of `allowed` that follow the first `after` in `bytes` that
// a version follows (at most 8 characters, a digit among them); empty when
// none does.
std::string textAfter(std::span<const uint8_t> bytes, std::string_view after,
                      std::string_view allowed) {
  for (size_t from = 0; from < bytes.size();) {
    int32_t at = find(bytes.subspan(from), after);
    if (at < 0) break;
    std::string text;
    for (size_t i = from + static_cast<size_t>(at) + after.size(); i < bytes.size() && text.size() < 8;
         ++i) {
      char c = static_cast<char>(bytes[i]);
      if (allowed.find(c) == std::string_view::npos) break;
      text += c;
    }
    if (std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return text;
    }
    from += static_cast<size_t>(at) + 1;
  }
  return {};
}

bool refines(const CodeFingerprint& code, CompressorId id, std::string_view markVersion) {
  return code.compId == id && !code.version.empty() && code.version != markVersion &&
         code.version.starts_with(markVersion);
}

}  // namespace

// Scanned in order, first match wins. The texts are the stubs' own, which
// they print or carry as their copyright; DJGPP's stub with CWSDPMI built in
// holds the go32 stub's text too, so it comes first.
constexpr ExtenderPlace kFirstBytes = ExtenderPlace::firstBytes;
// clang-format off
constexpr std::array<ExtenderFingerprint, kExtenderFingerprints> ExtenderFingerprints = {{
  {"CWSDPMI", kFirstBytes, "CWSDPMI r", "CWSDPMI ", "r0123456789", true},
  {"DJGPP", kFirstBytes, "go32stub, v ", "go32stub, v ", "0123456789.", true},
  {"DOS/4G", kFirstBytes, "DOS/4G  Copyright (C) Rational Systems"},
  {"PMODE/W", kFirstBytes, "PMODE/W v", "PMODE/W v"},
  {"DOS/32A", kFirstBytes, std::string_view("DOS/32A\0Copyright (C)", 21)},
  // Tran's PMODE: its messages stand at the start of the image.
  {"PMODE", kFirstBytes, "This system is already in V86 mode!!!"},
  // emx's stub of an LX program: its release, then its messages.
  {"emx", kFirstBytes, "emx not found", "emx ", "0123456789.abcdefghijklmnopqrstuvwxyz"},
  // Watcom's stub of a DOS/4GW program, which looks for DOS4GW.EXE where
  // DOS4GPATH and PATH say.
  {"DOS/4G", ExtenderPlace::linearStub, std::string_view("DOS4GPATH\0PATH\0", 15)},
  // FlashTek's X-32VM: the loader takes all memory (mov ah,4A; mov bx,FFFF;
  // int 21 twice), saves the vector of int 21 and asks for DPMI (1687) and
  // for Windows (1600) through int 2F.
  {"X-32VM", ExtenderPlace::entry,
   "0E 1F 8C C6 B4 4A 50 BB FF FF CD 21 73 C1 58 CD 21 72 BC 03 DE 8B EB B8 21 35 CD 21 06 53 "
   "56 B8 87 16 CD 2F 0B C0 75 C9 B8 00 16 CD 2F A8 7F 75 07"},
  // The CWSDPMI host itself: its start sizes its stack from the PSP's top of
  // memory, at most 64 KiB, and gives the rest back (mov ah,4A; int 21).
  {"CWSDPMI", ExtenderPlace::entry,
   "8B 2E 02 00 BA ?? ?? 8E DA 8C 06 ?? ?? 2B EA 8B 3E ?? ?? 81 C7 ?? ?? B1 04 D3 EF 47 3B EF "
   "72 ?? BF 00 10 3B EF 77 02 8B FD 8B DF D3 E7 8E D2 8B E7 03 DA 89 1E ?? ?? 8C C0 2B D8 B4 "
   "4A CD 21"},
}};

// Every text is searched for by its first two bytes at least.
constexpr bool extendersFit() {
  for (const ExtenderFingerprint& x : ExtenderFingerprints) {
    if (x.bytes.size() < 2 || x.versionChars.empty()) return false;
  }
  return true;
}
static_assert(extendersFit(), "an extender's text is shorter than two bytes");

// UPX's header in its stub: right after the entry of a DOS COM or EXE
// program (or elsewhere in its first bytes, for a stub that keeps it further
// on), and near the start of the COFF image a DJGPP stub loads, which also
// carries the identification UPX writes with its release.
const std::array<PackHeaderMark, kPackHeaderMarks> PackHeaderMarks = {{
  {kUpxId, HeaderPlace::afterEntry, ProgramForm::com, kUpxDosCom, ""},
  {kUpxId, HeaderPlace::afterEntry, ProgramForm::exe, kUpxDosExe, ""},
  {kUpxId, HeaderPlace::firstBytes, ProgramForm::com, kUpxDosCom, ""},
  {kUpxId, HeaderPlace::firstBytes, ProgramForm::exe, kUpxDosExe, ""},
  {kUpxId, HeaderPlace::loadedImage, ProgramForm::exe, kUpxDjgppCoff, "$Id: UPX "},
}};
// clang-format on

namespace {

// The texts of the rows of the first bytes, in the rows' order, searched
// for all at once.
struct FirstBytesTexts {
  std::array<std::string_view, kExtenderFingerprints> texts{};
  std::array<const ExtenderFingerprint*, kExtenderFingerprints> rows{};
  size_t count = 0;
};

const FirstBytesTexts& firstBytesTexts() {
  static const FirstBytesTexts texts = [] {
    FirstBytesTexts t;
    for (const ExtenderFingerprint& extender : ExtenderFingerprints) {
      if (extender.place != ExtenderPlace::firstBytes) continue;
      t.texts[t.count] = extender.bytes;
      t.rows[t.count++] = &extender;
    }
    return t;
  }();
  return texts;
}

}  // namespace

const ExtenderFingerprint* extenderByText(const HeaderBlock& block) {
  const FirstBytesTexts& t = firstBytesTexts();
  const uint32_t found = findEach(block.bytes.data() + 1, block.length, t.texts.data(), t.count);
  return found == 0 ? nullptr : t.rows[static_cast<size_t>(std::countr_zero(found))];
}

std::optional<ReadRange> linearStubRange(const HeaderBlock& block, const uint8_t mark[2]) {
  if (mark[0] != 'L' || (mark[1] != 'E' && mark[1] != 'X')) return std::nullopt;
  std::optional<int64_t> newHeader = newHeaderOffset(block);
  const int64_t from = static_cast<int64_t>(block.length);
  if (!newHeader || block.length < HeaderBlock::kMaxFileBytes) return std::nullopt;
  const int64_t to = std::min<int64_t>(*newHeader, kLinearStubBytes);
  if (to <= from) return std::nullopt;
  return ReadRange{from, static_cast<size_t>(to - from)};
}

const ExtenderFingerprint* findExtender(const FileBytes& bytes, const EntryBytes* code) {
  const HeaderBlock& block = bytes.block();
  if (!hasExeMark(block)) return nullptr;
  if (const ExtenderFingerprint* byText = extenderByText(block)) return byText;
  uint8_t mark[2] = {' ', ' '};
  std::optional<int64_t> newHeader = newHeaderOffset(block);
  if (newHeader) bytes.copy(*newHeader, mark, sizeof mark);
  if (std::optional<ReadRange> range = linearStubRange(block, mark)) {
    std::vector<uint8_t> stub(range->count);
    stub.resize(bytes.copy(range->offset, stub.data(), stub.size()));
    for (const ExtenderFingerprint& extender : ExtenderFingerprints) {
      if (extender.place == ExtenderPlace::linearStub && find(stub, extender.bytes) >= 0) {
        return &extender;
      }
    }
  }
  if (code == nullptr || code->form != ProgramForm::exe) return nullptr;
  const std::span<const uint8_t> entry(code->bytes.data(), code->length);
  for (const ExtenderFingerprint& extender : ExtenderFingerprints) {
    if (extender.place == ExtenderPlace::entry &&
        patternMatches(extender.bytes, 0, entry, code->entry)) {
      return &extender;
    }
  }
  return nullptr;
}

std::string extenderVersion(const ExtenderFingerprint& extender, const HeaderBlock& block) {
  if (extender.versionAfter.empty()) return {};
  return textAfter(fileBytesOf(block), extender.versionAfter, extender.versionChars);
}

bool upxHeaderAt(std::span<const uint8_t> bytes, size_t at, uint8_t format) {
  if (at > bytes.size() || bytes.size() - at < kUpxHeaderCom) return false;
  if (!std::equal(std::begin(kUpxMagic), std::end(kUpxMagic), bytes.begin() + at)) return false;
  if (bytes[at + 4] < kUpxFirstVersion || bytes[at + 5] != format) return false;
  const size_t size = upxHeaderSize(format);
  if (bytes.size() - at < size) return false;
  unsigned sum = 0;
  for (size_t i = at + sizeof kUpxMagic; i < at + size - 1; ++i) sum += bytes[i];
  return sum % kUpxChecksumModulus == bytes[at + size - 1];
}

std::optional<size_t> findUpxHeader(std::span<const uint8_t> bytes, uint8_t format) {
  size_t from = 0;
  while (from < bytes.size()) {
    int32_t at = find(bytes.subspan(from), std::string_view("UPX!", 4));
    if (at < 0) return std::nullopt;
    size_t index = from + static_cast<size_t>(at);
    if (upxHeaderAt(bytes, index, format)) return index;
    from = index + 1;
  }
  return std::nullopt;
}

std::optional<int64_t> loadedImageOffset(const HeaderBlock& block) {
  if (!hasExeMark(block) || !blockHolds(block, kLastPageBytes, 2) || !blockHolds(block, kPageCount, 2)) {
    return std::nullopt;
  }
  const int64_t lastPage = blockWord(block, kLastPageBytes);
  const int64_t pages = blockWord(block, kPageCount);
  const int64_t end = lastPage == 0 ? pages * 512 : pages * 512 - 512 + lastPage;
  if (end <= 0 || end >= block.fileSize) return std::nullopt;
  return end;
}

bool findPackerByHeader(const FileBytes& bytes, const EntryBytes* code,
                        const ExtenderFingerprint* extender, Verdict& verdict) {
  const HeaderBlock& block = bytes.block();
  std::array<uint8_t, kLoadedImageBytes> image;
  std::optional<size_t> imageHeld;
  const ProgramForm form = hasExeMark(block) ? ProgramForm::exe : ProgramForm::com;
  for (const PackHeaderMark& mark : PackHeaderMarks) {
    std::span<const uint8_t> where;
    if (mark.form != form) continue;
    if (mark.place == HeaderPlace::afterEntry) {
      if (code == nullptr || code->length <= code->entry) continue;
      where = std::span<const uint8_t>(code->bytes.data() + code->entry, code->length - code->entry);
    } else if (mark.place == HeaderPlace::firstBytes) {
      where = fileBytesOf(block);
    } else {
      std::optional<int64_t> at = loadedImageOffset(block);
      if (extender == nullptr || !extender->imageFollows || !at) continue;
      if (!imageHeld) imageHeld = bytes.copy(*at, image.data(), image.size());
      where = std::span<const uint8_t>(image.data(), *imageHeld);
    }
    if (!findUpxHeader(where, mark.format)) continue;
    verdict.compId = mark.compId;
    verdict.variant = 1;
    verdict.letters = {'@'};
    verdict.pkliteExtra = verdict.pkliteLarge = false;
    verdict.version = mark.versionAfter.empty() ? std::string()
                                                : textAfter(where, mark.versionAfter, "0123456789.");
    verdict.evidence = Evidence::code;
    return true;
  }
  return false;
}

bool stubMayRefine(const SignatureEntry& row) {
  return std::any_of(CodeFingerprints.begin(), CodeFingerprints.end(),
                     [&](const CodeFingerprint& f) { return refines(f, row.compId, row.version); });
}

void refineMarkVersion(Verdict& verdict, const CodeFingerprint* code) {
  if (code == nullptr || verdict.compId == 0 || verdict.evidence != Evidence::mark) return;
  if (refines(*code, verdict.compId, verdict.version)) verdict.version = std::string(code->version);
}

}  // namespace paksniff
