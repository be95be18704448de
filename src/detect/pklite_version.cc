/*
 * Decodes the two bytes of a PKLITE version word into text and two flags, set together so that
 * they agree.
 */
#include "detect/probes.h"
#include "shared/zero_padded.h"

namespace paksniff {

namespace {

// Block indexes of the version word, before the "PK" of each PKLITE row.
constexpr size_t kMinorIndexRow4 = 29;
constexpr size_t kMinorIndexRow5 = 45;

constexpr uint8_t kMajorBits = 0x0F;
constexpr uint8_t kExtraCompression = 0x10;
constexpr uint8_t kLargeExtractor = 0x20;

}  // namespace

void setPkliteVersion(Verdict& verdict, uint8_t flags, uint8_t minor) {
  verdict.version = pkliteVersionText(flags, minor);
  verdict.pkliteExtra = (flags & kExtraCompression) != 0;
  verdict.pkliteLarge = (flags & kLargeExtractor) != 0;
}

// Flags 0x31 with minor 5 give "1.05XL": major 1 from the low four bits, X from 0x10, L from 0x20.
std::string pkliteVersionText(uint8_t flags, uint8_t minor) {
  std::string text = formatZeroPadded(flags & kMajorBits, 1);
  text += '.';
  text += formatZeroPadded(minor, 2);
  if (flags & kExtraCompression) text += 'X';
  if (flags & kLargeExtractor) text += 'L';
  return text;
}

void appendPkliteVersion(Verdict& verdict, const HeaderBlock& block) {
  size_t minorIndex = verdict.variant == 2 ? kMinorIndexRow5 : kMinorIndexRow4;
  // The minor byte comes first; index 29 is file offset 28 because of the sentinel.
  setPkliteVersion(verdict, block.bytes[minorIndex + 1], block.bytes[minorIndex]);
}

}  // namespace paksniff
