// ARJ's two decoders. Methods 1 to 3: blocks of static Huffman codes (a
// 16-bit count of codes, the code lengths of a small tree, the literal and
// length codes coded with it, then the position codes), a 26,624-byte
// window. Method 4: lengths and positions in unary-prefixed fields. Both
// read bits most significant first.
#include <array>
#include <memory>

#include "platform/archive/canonical_codes.h"
#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr int kThreshold = 3;
constexpr int kLiteralCodes = 510;  // 256 bytes and lengths 3 to 256
constexpr int kPositionCodes = 17;
constexpr int kLengthCodes = 19;
constexpr int kMaxBits = 16;

class MsbBits {
 public:
  explicit MsbBits(std::span<const uint8_t> input) : input_(input) {}
  uint32_t get(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }
  uint32_t bit() {
    if (held_ == 0) {
      if (next_ < input_.size()) {
        byte_ = input_[next_++];
      } else {
        byte_ = 0;
        overrun_ = true;
      }
      held_ = 8;
    }
    --held_;
    return (byte_ >> held_) & 1;
  }
  bool overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> input_;
  size_t next_ = 0;
  uint32_t byte_ = 0;
  int held_ = 0;
  bool overrun_ = false;
};

// Canonical Huffman codes from their lengths, or one value sent without
// bits.
template <int Values>
class Codes {
 public:
  void single(int value) {
    single_ = value;
  }
  // False when the lengths oversubscribe the codes.
  bool build(const std::array<uint8_t, Values>& lengths, int count) {
    single_ = -1;
    return codes_.build(lengths, count);
  }
  // The next value; -1 when no code matches.
  int decode(MsbBits& bits) const {
    if (single_ >= 0) return single_;
    return codes_.decode([&bits] { return bits.bit(); });
  }

 private:
  int single_ = -1;
  CanonicalCodes<Values, kMaxBits> codes_;
};

// The lengths of the small tree, or of the position codes: `countBits`
// bits of count; after the third length of the small tree, 2 bits of zeros.
bool readShortLengths(MsbBits& bits, int values, int countBits, int special, Codes<kLengthCodes>& codes) {
  int count = static_cast<int>(bits.get(countBits));
  if (count == 0) {
    int value = static_cast<int>(bits.get(countBits));
    if (value >= values) return false;
    codes.single(value);
    return true;
  }
  if (count > values) return false;
  std::array<uint8_t, kLengthCodes> lengths{};
  int i = 0;
  while (i < count) {
    int length = static_cast<int>(bits.get(3));
    if (length == 7) {
      while (bits.bit() == 1) {
        if (++length > kMaxBits || bits.overrun()) return false;
      }
    }
    lengths[i++] = static_cast<uint8_t>(length);
    if (i == special) {
      int zeros = static_cast<int>(bits.get(2));
      while (zeros-- > 0 && i < values) lengths[i++] = 0;
    }
  }
  return codes.build(lengths, values);
}

bool readLiteralLengths(MsbBits& bits, const Codes<kLengthCodes>& small, Codes<kLiteralCodes>& codes) {
  int count = static_cast<int>(bits.get(9));
  if (count == 0) {
    int value = static_cast<int>(bits.get(9));
    if (value >= kLiteralCodes) return false;
    codes.single(value);
    return true;
  }
  if (count > kLiteralCodes) return false;
  std::array<uint8_t, kLiteralCodes> lengths{};
  int i = 0;
  while (i < count) {
    int c = small.decode(bits);
    if (c < 0 || bits.overrun()) return false;
    if (c <= 2) {
      int zeros = c == 0 ? 1 : c == 1 ? static_cast<int>(bits.get(4)) + 3 : static_cast<int>(bits.get(9)) + 20;
      if (i + zeros > kLiteralCodes) return false;
      while (zeros-- > 0) lengths[i++] = 0;
    } else {
      if (c - 2 > kMaxBits) return false;
      lengths[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  return codes.build(lengths, kLiteralCodes);
}

}  // namespace

DecodeStatus arjDecode(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  MsbBits bits(input);
  auto literals = std::make_unique<Codes<kLiteralCodes>>();
  Codes<kLengthCodes> small, positions;
  uint32_t blockLeft = 0;
  while (out.size() < outputSize) {
    if (blockLeft == 0) {
      blockLeft = bits.get(16);
      if (blockLeft == 0 && !bits.overrun()) return DecodeStatus::corrupt;
      if (!readShortLengths(bits, kLengthCodes, 5, 3, small) ||
          !readLiteralLengths(bits, small, *literals) ||
          !readShortLengths(bits, kPositionCodes, 5, -1, positions)) {
        return bits.overrun() ? DecodeStatus::cutShort : DecodeStatus::corrupt;
      }
    }
    --blockLeft;
    int c = literals->decode(bits);
    if (bits.overrun()) return DecodeStatus::cutShort;
    if (c < 0) return DecodeStatus::corrupt;
    if (c < 256) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    size_t length = static_cast<size_t>(c - 256 + kThreshold);
    int p = positions.decode(bits);
    if (p < 0) return bits.overrun() ? DecodeStatus::cutShort : DecodeStatus::corrupt;
    size_t distance = p == 0 ? 0 : (size_t{1} << (p - 1)) + bits.get(p - 1);
    if (bits.overrun()) return DecodeStatus::cutShort;
    copyBack(out, distance + 1, length, outputSize);
  }
  return DecodeStatus::complete;
}

DecodeStatus arjDecodeFast(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  MsbBits bits(input);
  while (out.size() < outputSize) {
    // A length: up to 7 one bits, each doubling the base, then as many bits.
    uint32_t base = 0, step = 1;
    int width = 0;
    for (; width < 7 && bits.bit() == 1; ++width) {
      base += step;
      step <<= 1;
    }
    uint32_t length = base + (width ? bits.get(width) : 0);
    if (bits.overrun()) return DecodeStatus::cutShort;
    if (length == 0) {
      out.push_back(static_cast<uint8_t>(bits.get(8)));
      if (bits.overrun()) return DecodeStatus::cutShort;
      continue;
    }
    // A position: from 9 up to 13 bits, the same way.
    base = 0;
    step = 1 << 9;
    width = 9;
    for (; width < 13 && bits.bit() == 1; ++width) {
      base += step;
      step <<= 1;
    }
    uint32_t position = base + bits.get(width);
    if (bits.overrun()) return DecodeStatus::cutShort;
    copyBack(out, position + 1, length - 1 + kThreshold, outputSize);
  }
  return DecodeStatus::complete;
}

}  // namespace paksniff
