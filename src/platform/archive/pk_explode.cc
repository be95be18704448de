// ZIP method 6. Shannon-Fano trees (stored as runs of bit lengths) code the
// literals, the match lengths and the upper distance bits; a 4 or 8 KiB
// window.
#include <algorithm>
#include <array>

#include "platform/archive/canonical_codes.h"
#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr int kMaxBits = 16;

// A tree of Shannon-Fano codes. The codes the format defines (the longest
// values counted up from zero) are the complements of the canonical codes
// of the same lengths, so a decoder reads each bit inverted and walks the
// canonical tree: counts per length, values in order of length.
class Tree {
 public:
  // Reads a tree of `values` values; false when its runs are cut short or
  // give another number of values, or the lengths oversubscribe the codes.
  bool read(LsbBits& bits, int values) {
    int runs = static_cast<int>(bits.get(8)) + 1;
    std::array<uint8_t, 256> lengths{};
    int filled = 0;
    for (int r = 0; r < runs; ++r) {
      uint32_t byte = bits.get(8);
      int count = static_cast<int>(byte >> 4) + 1;
      int length = static_cast<int>(byte & 15) + 1;
      if (filled + count > values) return false;
      for (int i = 0; i < count; ++i) lengths[filled++] = static_cast<uint8_t>(length);
    }
    if (bits.overrun() || filled != values) return false;
    return codes_.build(lengths, values);
  }

  // The next value; -1 when no code matches.
  int decode(LsbBits& bits) const {
    return codes_.decode([&bits] { return bits.get(1) ^ 1; });
  }

 private:
  CanonicalCodes<256, kMaxBits> codes_;
};

}  // namespace

DecodeStatus explode(std::span<const uint8_t> input, bool bigWindow, bool literalTree,
                     size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  LsbBits bits(input);
  Tree literals, lengths, distances;
  if (literalTree && !literals.read(bits, 256)) {
    return bits.overrun() ? DecodeStatus::cutShort : DecodeStatus::corrupt;
  }
  if (!lengths.read(bits, 64) || !distances.read(bits, 64)) {
    return bits.overrun() ? DecodeStatus::cutShort : DecodeStatus::corrupt;
  }
  const int lowBits = bigWindow ? 7 : 6;
  const size_t shortest = literalTree ? 3 : 2;
  while (out.size() < outputSize) {
    if (bits.get(1) == 1) {
      int literal = literalTree ? literals.decode(bits) : static_cast<int>(bits.get(8));
      if (bits.overrun()) return DecodeStatus::cutShort;
      if (literal < 0) return DecodeStatus::corrupt;
      out.push_back(static_cast<uint8_t>(literal));
      continue;
    }
    size_t low = bits.get(lowBits);
    int high = distances.decode(bits);
    int length = high < 0 ? -1 : lengths.decode(bits);
    if (bits.overrun()) return DecodeStatus::cutShort;
    if (length < 0) return DecodeStatus::corrupt;
    size_t total = static_cast<size_t>(length) + shortest;
    if (length == 63) total += bits.get(8);
    if (bits.overrun()) return DecodeStatus::cutShort;
    size_t distance = ((static_cast<size_t>(high) << lowBits) | low) + 1;
    copyBack(out, distance, total, outputSize);
  }
  return DecodeStatus::complete;
}

}  // namespace paksniff
