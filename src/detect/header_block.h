// A file's first bytes as the classifier holds them, and what is read off
// them alone: the byte search, the signature table's match, the EXE mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

struct SignatureEntry;

// The first bytes of a file with a sentinel space in front: index 0 is 0x20,
// indexes 1 to length hold file offsets 0 to length - 1. The file's size is
// kept beside them so that the probes need no second size query.
struct HeaderBlock {
  static constexpr size_t kCapacity = 1024;
  static constexpr size_t kMaxFileBytes = kCapacity - 1;
  std::array<uint8_t, kCapacity> bytes{};
  size_t length = 0;
  int64_t fileSize = 0;
};

// Takes the size of the freshly opened `file` and reads its first bytes (at
// most 1023, in one read) into `block`. False when the read fails or
// delivers fewer bytes than the size promises.
bool readHeaderBlock(File& file, HeaderBlock& block);

// The 0-based index of the first occurrence of `pattern` in `data`, or -1.
// Reads no byte outside data[0, dataLength).
int32_t findBytes(const uint8_t* data, size_t dataLength, const uint8_t* pattern,
                  size_t patternLength);

// Which of the `count` patterns (at most 32, each of at least 2 bytes)
// occur in data[0, dataLength): bit k for patterns[k]. One pass for all of
// them; reads no byte outside the data.
uint32_t findEach(const uint8_t* data, size_t dataLength, const std::string_view* patterns,
                  size_t count);

// The signature table's first row that the block shows, or nullptr.
const SignatureEntry* matchSignature(const HeaderBlock& block);
// Whether the file begins with the EXE mark "MZ".
bool hasExeMark(const HeaderBlock& block);

}  // namespace paksniff
