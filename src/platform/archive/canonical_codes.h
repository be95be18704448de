// Canonical Huffman codes from their bit lengths, as ARJ and PKZIP's Implode
// both define them: shorter codes first, codes of one length in the order of
// their values, a length of 0 for a value without a code. Built and read
// here alone; each decoder brings its own bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace paksniff {

template <int Values, int MaxBits = 16>
class CanonicalCodes {
 public:
  // Codes for the first `count` values of `lengths`; false when a length
  // is over MaxBits or the lengths oversubscribe the codes.
  template <size_t N>
  bool build(const std::array<uint8_t, N>& lengths, int count) {
    static_assert(N >= Values);
    if (count < 0 || count > Values) return false;
    const uint8_t* length = lengths.data();
    counts_.fill(0);
    for (int v = 0; v < count; ++v) {
      if (length[v] > MaxBits) return false;
      ++counts_[length[v]];
    }
    counts_[0] = 0;
    int32_t room = 1;
    for (int length = 1; length <= MaxBits; ++length) {
      room = room * 2 - counts_[length];
      if (room < 0) return false;
    }
    std::array<int, MaxBits + 2> next{};
    for (int length = 1; length <= MaxBits; ++length) next[length + 1] = next[length] + counts_[length];
    for (int v = 0; v < count; ++v) {
      if (length[v] != 0) order_[next[length[v]]++] = static_cast<uint16_t>(v);
    }
    return true;
  }

  // The value of the code that `nextBit()` (0 or 1, the code's first bit
  // first) spells; -1 when no code matches within MaxBits.
  template <typename NextBit>
  int decode(NextBit&& nextBit) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= MaxBits; ++length) {
      code |= static_cast<int>(nextBit());
      const int count = counts_[length];
      if (code - first < count) return order_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<int, MaxBits + 1> counts_{};
  std::array<uint16_t, Values> order_{};
};

}  // namespace paksniff
