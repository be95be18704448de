// ZIP methods 2 to 5. Bytes come through follower sets (the likely
// successors of each byte), then a run expander with the escape byte 144.
#include <array>

#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr uint8_t kEscape = 144;  // DLE

// Bits for an index into a follower set of `count` members.
int indexBits(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

// The run expander: a byte at a time, as the follower sets produce them.
class Expander {
 public:
  Expander(int factor, std::vector<uint8_t>& out, size_t limit)
      : lengthMask_((1 << (8 - factor)) - 1), shift_(8 - factor), out_(out), limit_(limit) {}

  void put(uint8_t byte) {
    switch (state_) {
      case State::plain:
        if (byte == kEscape) {
          state_ = State::escaped;
        } else {
          out_.push_back(byte);
        }
        return;
      case State::escaped:
        if (byte == 0) {
          out_.push_back(kEscape);
          state_ = State::plain;
          return;
        }
        code_ = byte;
        length_ = byte & lengthMask_;
        state_ = length_ == lengthMask_ ? State::longLength : State::distance;
        return;
      case State::longLength:
        length_ += byte;
        state_ = State::distance;
        return;
      case State::distance: {
        size_t distance = static_cast<size_t>(code_ >> shift_) * 256 + byte + 1;
        copyBack(out_, distance, static_cast<size_t>(length_) + 3, limit_);
        state_ = State::plain;
        return;
      }
    }
  }

 private:
  enum class State { plain, escaped, longLength, distance };
  const int lengthMask_;
  const int shift_;
  std::vector<uint8_t>& out_;
  const size_t limit_;
  State state_ = State::plain;
  int code_ = 0;
  int length_ = 0;
};

}  // namespace

DecodeStatus unreduce(std::span<const uint8_t> input, int factor, size_t outputSize,
                      std::vector<uint8_t>& out) {
  out.clear();
  if (factor < 1 || factor > 4) return DecodeStatus::corrupt;
  if (outputSize == 0) return DecodeStatus::complete;
  LsbBits bits(input);
  std::array<std::array<uint8_t, 32>, 256> followers{};
  std::array<int, 256> counts{};
  for (int byte = 255; byte >= 0; --byte) {
    int count = static_cast<int>(bits.get(6));
    if (count > 32) return DecodeStatus::corrupt;
    counts[byte] = count;
    for (int i = 0; i < count; ++i) followers[byte][i] = static_cast<uint8_t>(bits.get(8));
  }
  if (bits.overrun()) return DecodeStatus::cutShort;

  Expander expander(factor, out, outputSize);
  uint8_t last = 0;
  while (out.size() < outputSize) {
    uint8_t byte;
    int count = counts[last];
    if (count == 0 || bits.get(1) == 1) {
      byte = static_cast<uint8_t>(bits.get(8));
    } else {
      uint32_t index = bits.get(indexBits(count));
      // An index past the set's end breaks the format.
      if (index >= static_cast<uint32_t>(count)) return DecodeStatus::corrupt;
      byte = followers[last][index];
    }
    if (bits.overrun()) return DecodeStatus::cutShort;
    expander.put(byte);
    last = byte;
  }
  return DecodeStatus::complete;
}

}  // namespace paksniff
