// Bounds-checked access to the bytes of a file under examination: header
// fields from the HeaderBlock, and bytes at offsets taken from the file,
// served from the block when they lie in it and read from the file otherwise.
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

// Copies up to `count` bytes at file offset `offset` into `out` and returns
// how many there are: from the block when it holds them all, else by
// positioning and reading the file. A negative offset, a failed positioning
// or a failed read gives 0.
size_t fetchBytes(File& file, const HeaderBlock& block, int64_t offset, uint8_t* out,
                  size_t count);

}  // namespace paksniff
