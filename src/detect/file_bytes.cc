/*
 * Answers requests for bytes at a file offset from what was already read: the header block first,
 * then the window at the file's end, then the pieces in the order they were added.
 * FileBytes::answers and FileBytes::copy walk these sources by the same rules, so a change to one
 * needs the same change in the other. The first source that can tell settles the request; parts
 * from two sources are never joined.
 */
#include "detect/file_bytes.h"

#include <algorithm>
#include <cstring>

namespace paksniff {

namespace {

// How many of `count` bytes at `offset` a span can give: all of them when
// it holds them, what it holds up to the end of the file when it reaches
// that, and nothing (-1) when it cannot tell.
int64_t spanAnswer(const uint8_t* data, int64_t start, size_t length, bool reachesEnd,
                   int64_t offset, size_t count) {
  if (data == nullptr && length > 0) return -1;
  if (offset < start) return -1;
  uint64_t skip = static_cast<uint64_t>(offset - start);
  if (skip <= length && count <= length - skip) return static_cast<int64_t>(count);
  if (!reachesEnd) return -1;
  // For a span of 100 bytes at 1000 that reaches the end, 50 bytes at 1060 give 40, and any
  // request at 1200 gives 0.
  return skip >= length ? 0 : static_cast<int64_t>(length - skip);
}

}  // namespace

bool blockHolds(const HeaderBlock& block, int64_t offset, size_t count) {
  if (offset < 0) return false;
  uint64_t start = static_cast<uint64_t>(offset);
  // Subtracting after the first test avoids the wraparound that start + count could have.
  return start <= block.length && count <= block.length - start;
}

uint16_t blockWord(const HeaderBlock& block, size_t offset) {
  // File offset o is block index o + 1 (index 0 is the sentinel).
  return static_cast<uint16_t>(block.bytes.at(offset + 1) | (block.bytes.at(offset + 2) << 8));
}

int32_t blockLong(const HeaderBlock& block, size_t offset) {
  // Joined as unsigned so that the shift cannot run into a sign bit; words FFFF and FFFF give -1.
  uint32_t low = blockWord(block, offset);
  uint32_t high = blockWord(block, offset + 2);
  return static_cast<int32_t>(low | (high << 16));
}

bool FileBytes::answers(int64_t offset, size_t count) const {
  if (offset < 0 || blockHolds(block_, offset, count)) return true;
  const ByteSpan& tail = window_.span;
  if (tail.data != nullptr &&
      spanAnswer(tail.data, tail.start, tail.length, tail.reachesEnd, offset, count) >= 0) {
    return true;
  }
  for (const GatheredPiece& piece : pieces_) {
    if (piece.failed) {
      // Counting a failed read as answered keeps gather from trying the same offset again.
      if (piece.start == offset) return true;
      continue;
    }
    if (spanAnswer(piece.data(), piece.start, piece.length(), piece.reachesEnd, offset, count) >= 0) {
      return true;
    }
  }
  return false;
}

size_t FileBytes::copy(int64_t offset, uint8_t* out, size_t count) const {
  if (offset < 0) return 0;
  if (blockHolds(block_, offset, count)) {
    std::memcpy(out, block_.bytes.data() + 1 + offset, count);
    return count;
  }
  auto from = [&](const uint8_t* data, int64_t start, size_t length, bool reachesEnd) -> int64_t {
    int64_t held = spanAnswer(data, start, length, reachesEnd, offset, count);
    if (held > 0) std::memcpy(out, data + (offset - start), static_cast<size_t>(held));
    return held;
  };
  const ByteSpan& tail = window_.span;
  if (tail.data != nullptr) {
    int64_t held = from(tail.data, tail.start, tail.length, tail.reachesEnd);
    // Zero is an answer too: the file ends at or before the offset. Only -1 passes the request on
    // to the pieces.
    if (held >= 0) return static_cast<size_t>(held);
  }
  for (const GatheredPiece& piece : pieces_) {
    if (piece.failed) {
      if (piece.start == offset) return 0;
      continue;
    }
    int64_t held = from(piece.data(), piece.start, piece.length(), piece.reachesEnd);
    if (held >= 0) return static_cast<size_t>(held);
  }
  return 0;
}

}  // namespace paksniff
