#include "detect/catalogue.h"
#include "detect/fixed_verdict.h"
#include "detect/header_bytes.h"
#include "detect/probes.h"

namespace paksniff {

namespace {

// EXE header fields, as file offsets; the probe needs the first 24 bytes.
constexpr size_t kRelocationCount = 0x06;
constexpr size_t kHeaderParagraphs = 0x08;
constexpr size_t kInitialIp = 0x14;
constexpr size_t kInitialCs = 0x16;
constexpr size_t kHeaderBytesNeeded = 0x18;

// The entry code: 87 C0 (xchg ax,ax), two bytes, a jump displacement word,
// then 02; the jump lands on a 90 (nop).
constexpr uint8_t kEntryFirst = 0x87;
constexpr uint8_t kEntrySecond = 0xC0;
constexpr uint8_t kEntrySeventh = 0x02;
constexpr uint8_t kTargetFirst = 0x90;

}  // namespace

void probeOptlink(File& file, const FileBytes& bytes, Verdict& verdict) {
  const HeaderBlock& block = bytes.block;
  if (!blockHolds(block, 0, kHeaderBytesNeeded)) return;
  if (blockWord(block, kRelocationCount) != 0) return;

  // The paragraph sum wraps in 16 bits before it becomes a byte offset.
  uint16_t segment = static_cast<uint16_t>(blockWord(block, kHeaderParagraphs) +
                                           blockWord(block, kInitialCs));
  int64_t codeBase = static_cast<int64_t>(segment) * 16;
  int64_t entryOffset = codeBase + blockWord(block, kInitialIp);

  uint8_t entry[8];
  size_t held = fetchBytes(file, bytes, entryOffset, entry, sizeof entry);
  // b0 to b6 must all be file bytes; b2, b3 and b7 are not looked at.
  if (held < 7) return;
  if (entry[6] != kEntrySeventh || entry[0] != kEntryFirst || entry[1] != kEntrySecond) return;

  int16_t displacement = static_cast<int16_t>(entry[4] | (entry[5] << 8));
  int64_t target = codeBase + displacement;
  uint8_t landing[8];
  if (fetchBytes(file, bytes, target, landing, sizeof landing) == 0) return;
  if (landing[0] != kTargetFirst) return;
  assignFixedVerdict(verdict, optlinkVerdict());
}

}  // namespace paksniff
