#include "detect/header_bytes.h"

#include <cstring>

namespace paksniff {

bool blockHolds(const HeaderBlock& block, int64_t offset, size_t count) {
  if (offset < 0) return false;
  uint64_t start = static_cast<uint64_t>(offset);
  return start <= block.length && count <= block.length - start;
}

uint16_t blockWord(const HeaderBlock& block, size_t offset) {
  // File offset o is block index o + 1 (index 0 is the sentinel).
  return static_cast<uint16_t>(block.bytes.at(offset + 1) | (block.bytes.at(offset + 2) << 8));
}

int32_t blockLong(const HeaderBlock& block, size_t offset) {
  uint32_t low = blockWord(block, offset);
  uint32_t high = blockWord(block, offset + 2);
  return static_cast<int32_t>(low | (high << 16));
}

size_t fetchBytes(File& file, const HeaderBlock& block, int64_t offset, uint8_t* out,
                  size_t count) {
  if (offset < 0) return 0;
  if (blockHolds(block, offset, count)) {
    std::memcpy(out, block.bytes.data() + 1 + offset, count);
    return count;
  }
  if (!file.seek(offset)) return 0;
  int64_t delivered = file.read(out, count);
  if (delivered <= 0) return 0;
  return static_cast<size_t>(delivered) < count ? static_cast<size_t>(delivered) : count;
}

}  // namespace paksniff
