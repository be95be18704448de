#include "detect/header_bytes.h"

#include <algorithm>
#include <cstring>

namespace paksniff {

namespace {

// How many of `count` bytes at `offset` the span can give: all of them when
// it holds them, what it holds up to the end of the file when it reaches
// that, and nothing (-1) when the answer needs a read.
int64_t spanAnswer(const ByteSpan& span, int64_t offset, size_t count) {
  if (span.data == nullptr || offset < span.start) return -1;
  uint64_t skip = static_cast<uint64_t>(offset - span.start);
  if (skip <= span.length && count <= span.length - skip) return static_cast<int64_t>(count);
  if (!span.reachesEnd) return -1;
  return skip >= span.length ? 0 : static_cast<int64_t>(span.length - skip);
}

}  // namespace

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

size_t fetchBytes(File& file, const FileBytes& bytes, int64_t offset, uint8_t* out, size_t count) {
  if (offset < 0) return 0;
  if (blockHolds(bytes.block, offset, count)) {
    std::memcpy(out, bytes.block.bytes.data() + 1 + offset, count);
    return count;
  }
  int64_t held = spanAnswer(bytes.tail, offset, count);
  if (held >= 0) {
    if (held > 0) std::memcpy(out, bytes.tail.data + (offset - bytes.tail.start), held);
    return static_cast<size_t>(held);
  }
  if (!file.seek(offset)) return 0;
  int64_t delivered = file.read(out, count);
  if (delivered <= 0) return 0;
  return std::min(static_cast<size_t>(delivered), count);
}

}  // namespace paksniff
