#include "detect/catalogue.h"
#include "detect/file_bytes.h"
#include "detect/fixed_verdict.h"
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

// The paragraph sum wraps in 16 bits before it becomes a byte offset.
int64_t codeBase(const HeaderBlock& block) {
  uint16_t segment = static_cast<uint16_t>(blockWord(block, kHeaderParagraphs) +
                                           blockWord(block, kInitialCs));
  return static_cast<int64_t>(segment) * 16;
}

// The entry code, when it is the unpacker's: the jump's displacement.
std::optional<int16_t> entryJump(const HeaderBlock& block, const FileBytes& bytes) {
  std::optional<int64_t> at = optlinkEntryOffset(block);
  if (!at) return std::nullopt;
  uint8_t entry[kOptlinkBytes];
  size_t held = bytes.copy(*at, entry, sizeof entry);
  // b0 to b6 must all be file bytes; b2, b3 and b7 are not looked at.
  if (held < 7) return std::nullopt;
  if (entry[6] != kEntrySeventh || entry[0] != kEntryFirst || entry[1] != kEntrySecond) {
    return std::nullopt;
  }
  return static_cast<int16_t>(entry[4] | (entry[5] << 8));
}

}  // namespace

std::optional<int64_t> optlinkEntryOffset(const HeaderBlock& block) {
  if (!blockHolds(block, 0, kHeaderBytesNeeded)) return std::nullopt;
  if (blockWord(block, kRelocationCount) != 0) return std::nullopt;
  return codeBase(block) + blockWord(block, kInitialIp);
}

std::optional<int64_t> optlinkTargetOffset(const HeaderBlock& block, const FileBytes& bytes) {
  std::optional<int16_t> jump = entryJump(block, bytes);
  if (!jump) return std::nullopt;
  return codeBase(block) + *jump;
}

void probeOptlink(const FileBytes& bytes, Verdict& verdict) {
  std::optional<int64_t> target = optlinkTargetOffset(bytes.block(), bytes);
  if (!target) return;
  uint8_t landing[kOptlinkBytes];
  if (bytes.copy(*target, landing, sizeof landing) == 0) return;
  if (landing[0] != kTargetFirst) return;
  assignFixedVerdict(verdict, optlinkVerdict());
}

}  // namespace paksniff
