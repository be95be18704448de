// Bounds-checked access to the bytes of a file under examination: header
// fields from the HeaderBlock, and bytes at offsets taken from the file,
// served from what has been read when they lie in it and read from the file
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/classify.h"

namespace paksniff {

// Whether file offsets [offset, offset + count) all lie in the block's file bytes.
bool blockHolds(const HeaderBlock& block, int64_t offset, size_t count);

// Little-endian fields at a file offset; only for offsets blockHolds accepts.
uint16_t blockWord(const HeaderBlock& block, size_t offset);
int32_t blockLong(const HeaderBlock& block, size_t offset);

// File bytes [start, start + length) read in one piece. `reachesEnd` says
// the read stopped at the end of the file, so nothing lies beyond it.
struct ByteSpan {
  const uint8_t* data = nullptr;
  int64_t start = 0;
  size_t length = 0;
  bool reachesEnd = false;
};

// What has been read of a file: its header block and, once the EXEPACK
// probe has read it, the window at its end.
struct FileBytes {
  const HeaderBlock& block;
  ByteSpan tail;
};

// Copies up to `count` bytes at file offset `offset` into `out` and returns
// how many the file has there: from what was read when that answers it, else
// by positioning and reading the file. A negative offset, a failed
// positioning or a failed read gives 0.
size_t fetchBytes(File& file, const FileBytes& bytes, int64_t offset, uint8_t* out, size_t count);

}  // namespace paksniff
