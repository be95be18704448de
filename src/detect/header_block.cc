#include "detect/header_block.h"

#include <cstring>
#include <string>

#include "detect/catalogue.h"

namespace paksniff {

namespace {

constexpr uint8_t kExeMark[2] = {'M', 'Z'};

// Sixteen bytes compared at once (the compiler's vector type: SSE2, NEON or
// plain code); a lane of a comparison is 0xFF where the bytes are equal.
constexpr size_t kLanes = 16;
typedef uint8_t Bytes16 __attribute__((vector_size(kLanes)));

// Whether `signature` stands at 1-based block position `position` (0 is the
// sentinel) and ends within the file bytes held.
bool signatureMatches(const HeaderBlock& block, std::string_view signature, size_t position) {
  size_t length = signature.size();
  if (length == 0 || length > block.length) return false;
  if (position + length - 1 > block.length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (block.bytes[position + i] != static_cast<uint8_t>(signature[i])) return false;
  }
  return true;
}

// Where both the pattern's first and its last byte stand in place for the
// sixteen starts from `at`: 0xFF in those lanes. Loads lie within the data
// when at + 16 starts exist.
Bytes16 candidates(const uint8_t* data, size_t at, size_t lastOffset, Bytes16 first,
                   Bytes16 last) {
  Bytes16 heads, tails;
  std::memcpy(&heads, data + at, kLanes);
  std::memcpy(&tails, data + at + lastOffset, kLanes);
  return (heads == first) & (tails == last);
}

bool anyLane(Bytes16 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, kLanes);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

const SignatureEntry* matchSignature(const HeaderBlock& block) {
  for (const SignatureEntry& row : SignatureTable) {
    if (signatureMatches(block, row.firstSignature, row.firstPosition) &&
        signatureMatches(block, row.secondSignature, row.secondPosition)) {
      return &row;
    }
  }
  return nullptr;
}

// The byte search's answer for the mark at offset 0, without the search
// through a block that does not begin with it.
bool hasExeMark(const HeaderBlock& block) {
  return block.length >= sizeof kExeMark &&
         std::memcmp(block.bytes.data() + 1, kExeMark, sizeof kExeMark) == 0;
}

// Many starts at a time: a start is looked at only when both the pattern's
// first and its last byte stand where they belong, which on program bytes
// is rare; blocks of 64 starts pass with one test.
int32_t findBytes(const uint8_t* data, size_t dataLength, const uint8_t* pattern,
                  size_t patternLength) {
  if (patternLength == 0 || dataLength < patternLength) return -1;
  const size_t starts = dataLength - patternLength + 1;
  size_t at = 0;
  if (patternLength >= 2) {
    const size_t lastOffset = patternLength - 1;
    Bytes16 first, last;
    for (size_t k = 0; k < kLanes; ++k) {
      first[k] = pattern[0];
      last[k] = pattern[lastOffset];
    }
    // Looks at the starts of one block of 16 whose lanes are `lanes`.
    auto matchIn = [&](size_t block, Bytes16 lanes) -> int32_t {
      for (size_t k = 0; k < kLanes; ++k) {
        if (lanes[k] != 0 &&
            std::memcmp(data + block + k + 1, pattern + 1, patternLength - 2) == 0) {
          return static_cast<int32_t>(block + k);
        }
      }
      return -1;
    };
    for (; at + 4 * kLanes <= starts; at += 4 * kLanes) {
      Bytes16 lanes[4];
      for (size_t j = 0; j < 4; ++j) {
        lanes[j] = candidates(data, at + j * kLanes, lastOffset, first, last);
      }
      if (!anyLane(lanes[0] | lanes[1] | lanes[2] | lanes[3])) continue;
      for (size_t j = 0; j < 4; ++j) {
        int32_t found = matchIn(at + j * kLanes, lanes[j]);
        if (found >= 0) return found;
      }
    }
    for (; at + kLanes <= starts; at += kLanes) {
      Bytes16 lanes = candidates(data, at, lastOffset, first, last);
      if (!anyLane(lanes)) continue;
      int32_t found = matchIn(at, lanes);
      if (found >= 0) return found;
    }
  }
  for (; at < starts; ++at) {
    if (data[at] == pattern[0] && std::memcmp(data + at, pattern, patternLength) == 0) {
      return static_cast<int32_t>(at);
    }
  }
  return -1;
}

namespace {

// findEach for up to N patterns, the first one standing in for the missing
// ones, so that the lanes of all are tested in one unrolled step.
template <size_t N>
uint32_t findEachOf(const uint8_t* data, size_t dataLength, const std::string_view* patterns,
                    size_t count) {
  uint32_t found = 0;
  const uint32_t all = count == 32 ? ~0u : (1u << count) - 1;
  // Whether the patterns with their first two bytes at `at` stand there whole.
  auto matchAt = [&](size_t at) {
    for (size_t k = 0; k < count; ++k) {
      const std::string_view p = patterns[k];
      if ((found >> k & 1) != 0 || p.size() > dataLength - at) continue;
      if (std::memcmp(data + at, p.data(), p.size()) == 0) found |= 1u << k;
    }
  };
  // Each pattern's first two bytes in every lane, made once.
  Bytes16 firsts[N], seconds[N];
  for (size_t k = 0; k < N; ++k) {
    const std::string_view p = patterns[k < count ? k : 0];
    for (size_t lane = 0; lane < kLanes; ++lane) {
      firsts[k][lane] = static_cast<uint8_t>(p[0]);
      seconds[k][lane] = static_cast<uint8_t>(p[1]);
    }
  }
  size_t at = 0;
  // Sixteen starts at a time: a start is looked at only where some
  // pattern's first two bytes stand.
  for (; at + kLanes + 1 <= dataLength && found != all; at += kLanes) {
    Bytes16 heads, nexts, lanes = {};
    std::memcpy(&heads, data + at, kLanes);
    std::memcpy(&nexts, data + at + 1, kLanes);
    for (size_t k = 0; k < N; ++k) lanes |= (heads == firsts[k]) & (nexts == seconds[k]);
    if (!anyLane(lanes)) continue;
    for (size_t lane = 0; lane < kLanes; ++lane) {
      if (lanes[lane] != 0) matchAt(at + lane);
    }
  }
  for (; at + 1 < dataLength && found != all; ++at) matchAt(at);
  return found;
}

}  // namespace

uint32_t findEach(const uint8_t* data, size_t dataLength, const std::string_view* patterns,
                  size_t count) {
  if (count == 0 || count > 32 || dataLength < 2) return 0;
  if (count <= 8) return findEachOf<8>(data, dataLength, patterns, count);
  return findEachOf<32>(data, dataLength, patterns, count);
}

}  // namespace paksniff
