// The constant data that drives detection: compressor ids and names, the map
// from /C suboption letters to ids, the signature table scanned in order, and
// the three verdicts that do not come from the table. Beyond the DOS
// program's twelve the catalogue names the packers only --deep finds (ids
// 13 on), each a row of the names and label forms below and the
// fingerprints that find it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "shared/types.h"

namespace paksniff {

constexpr CompressorId kLzexeId = 1;
constexpr CompressorId kPkliteId = 2;
constexpr CompressorId kDietId = 3;
constexpr CompressorId kOptlinkId = 11;
constexpr CompressorId kExepackId = 12;
constexpr int kCompressorCount = 12;
constexpr CompressorId kUpxId = 13;
constexpr CompressorId kApackId = 14;
constexpr CompressorId kWwpackId = 15;
constexpr CompressorId kPropackId = 16;
// The last id of the catalogue: the twelve, then the packers beyond them.
constexpr int kLastCompressorId = 16;
static_assert(kLastCompressorId <= Tally::kHighest, "every compressor needs a counter");

// Whether `id` names a packer beyond the DOS program's twelve.
constexpr bool beyondTwelve(CompressorId id) {
  return id > kCompressorCount && id <= kLastCompressorId;
}

// Short names of ids 1 to kLastCompressorId (entry 0 is empty), as the
// totals table prints them: at most 8 characters, so a cell keeps a space.
extern const std::array<std::string_view, kLastCompressorId + 1> CompressorNames;

// The compressor id named by a /C suboption letter, for "@" to "Z"; 0 for
// "@", for every unlisted letter and for any other character.
CompressorId compressorForLetter(char letter);
extern const std::array<CompressorId, 27> OptionLetterMap;  // indexed by letter - '@'

// One row of the signature table. Positions are 1-based in the HeaderBlock
// (position p is file offset p - 1; position 0 is the sentinel space).
struct SignatureEntry {
  std::string_view firstSignature;
  uint16_t firstPosition;
  std::string_view secondSignature;
  uint16_t secondPosition;
  LetterSet letters;
  CompressorId compId;
  uint8_t variant;
  std::string_view version;  // the version the row proves, shown after "v. "; empty for none
};

// How the listing's label names a compressor, by id (0: none).
struct LabelForm {
  std::string_view name;
  uint8_t width;  // filled with blanks to this width after the version; 0: not filled
  // The probe whose mark finds it replaces the whole label, the misnamed
  // note with it (OPTLINK's and EXEPACK's).
  bool probeDropsNote = false;
};
extern const std::array<LabelForm, kLastCompressorId + 1> LabelForms;

constexpr size_t kSignatureRows = 17;
extern const std::array<SignatureEntry, kSignatureRows> SignatureTable;

// The verdicts assigned whole: no compressor, OPTLINK found, EXEPACK found.
Verdict noCompressorVerdict();
Verdict optlinkVerdict();
Verdict exepackVerdict();

}  // namespace paksniff
