// ARC's decoders: run-length coding (method 3), Huffman coding over it
// (method 4), and LZW as compress writes it, over it (method 8) or alone
// (method 9).
#include <array>
#include <memory>

#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr uint8_t kRunMark = 0x90;

// Where decoded bytes go: straight out (method 9), or through the
// run-length decoder. Each stops taking bytes once `limit` are out.
class PlainOut {
 public:
  PlainOut(std::vector<uint8_t>& out, size_t limit) : out_(out), limit_(limit) {}
  // False when no more is wanted.
  bool put(uint8_t byte) {
    out_.push_back(byte);
    return out_.size() < limit_;
  }
  bool full() const { return out_.size() >= limit_; }
  bool corrupt() const { return false; }

 private:
  std::vector<uint8_t>& out_;
  size_t limit_;
};

class RunLengthOut {
 public:
  // Every coded pair but 0x90 1 gives at least one byte, so a stream that
  // reaches `limit` bytes codes them in fewer than 2 * limit + 2: past that,
  // runs that give nothing are all it holds.
  RunLengthOut(std::vector<uint8_t>& out, size_t limit)
      : out_(out), limit_(limit), allowance_(limit > (SIZE_MAX - 2) / 2 ? SIZE_MAX : limit * 2 + 2) {}
  bool put(uint8_t byte) {
    if (++taken_ > allowance_) {
      corrupt_ = true;
      return false;
    }
    if (afterMark_) {
      afterMark_ = false;
      if (byte == 0) {
        out_.push_back(kRunMark);
      } else {
        for (int n = 1; n < byte && out_.size() < limit_; ++n) out_.push_back(last_);
      }
    } else if (byte == kRunMark) {
      afterMark_ = true;
    } else {
      out_.push_back(byte);
      last_ = byte;
    }
    return out_.size() < limit_;
  }
  bool full() const { return out_.size() >= limit_; }
  bool corrupt() const { return corrupt_; }

 private:
  std::vector<uint8_t>& out_;
  size_t limit_;
  size_t allowance_;
  size_t taken_ = 0;
  uint8_t last_ = 0;
  bool afterMark_ = false;
  bool corrupt_ = false;
};

// How a stream that stopped giving bytes ended.
template <typename Out>
DecodeStatus ending(const Out& out) {
  if (out.corrupt()) return DecodeStatus::corrupt;
  return out.full() ? DecodeStatus::complete : DecodeStatus::cutShort;
}

// --- Method 4: Huffman ---

constexpr int kMaxNodes = 256;
constexpr int kEndOfData = 256;

DecodeStatus unsqueezeInto(std::span<const uint8_t> input, RunLengthOut& out) {
  if (input.size() < 2) return DecodeStatus::cutShort;
  const int count = static_cast<int16_t>(input[0] | (input[1] << 8));
  if (count < 0 || count > kMaxNodes) return DecodeStatus::corrupt;
  if (input.size() < 2 + static_cast<size_t>(count) * 4) return DecodeStatus::cutShort;
  // A tree of no nodes holds the end code alone.
  std::array<std::array<int16_t, 2>, kMaxNodes> nodes;
  nodes[0] = {-(kEndOfData + 1), -(kEndOfData + 1)};
  for (int n = 0; n < count; ++n) {
    for (int side = 0; side < 2; ++side) {
      const size_t at = 2 + static_cast<size_t>(n) * 4 + static_cast<size_t>(side) * 2;
      const int16_t child = static_cast<int16_t>(input[at] | (input[at + 1] << 8));
      // A node leads to a node of the tree or to a leaf of a byte or the end.
      if (child >= count || child < -(kEndOfData + 1)) return DecodeStatus::corrupt;
      nodes[n][side] = child;
    }
  }
  const std::span<const uint8_t> bits = input.subspan(2 + static_cast<size_t>(count) * 4);
  int node = 0;
  for (size_t at = 0; at < bits.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      const int16_t child = nodes[node][(bits[at] >> bit) & 1];
      if (child >= 0) {
        node = child;
        continue;
      }
      const int value = -(child + 1);
      if (value == kEndOfData) return ending(out);
      if (!out.put(static_cast<uint8_t>(value))) return ending(out);
      node = 0;
    }
  }
  return ending(out);
}

// --- Methods 8 and 9: LZW ---

constexpr int kFirstWidth = 9;
constexpr int kClear = 256;
constexpr int kFirstFree = 257;

// Codes as compress writes them: lowest bit first, in groups of as many
// bytes as the code width (eight codes). A group is left for the next when
// the width changes or the table is cleared.
class CodeGroups {
 public:
  CodeGroups(std::span<const uint8_t> input, int largest) : input_(input), largest_(largest) {}

  // The next code, at the width `nextFree` (the first free entry) calls
  // for; -1 at the end of the stream.
  int next(int nextFree) {
    if (cleared_ || used_ >= usable_ || nextFree > maxCode_) {
      if (nextFree > maxCode_ && width_ < largest_) {
        ++width_;
        maxCode_ = width_ == largest_ ? (1 << largest_) : (1 << width_) - 1;
      }
      if (cleared_) {
        width_ = kFirstWidth;
        maxCode_ = (1 << kFirstWidth) - 1;
        cleared_ = false;
      }
      groupAt_ = read_;
      const size_t length = std::min<size_t>(static_cast<size_t>(width_), input_.size() - read_);
      read_ += length;
      used_ = 0;
      // A group too short for one code ends the stream.
      if (length * 8 < static_cast<size_t>(width_)) return -1;
      usable_ = length * 8 - static_cast<size_t>(width_ - 1);
    }
    uint32_t code = 0;
    for (int i = 0; i < width_; ++i) {
      const size_t bit = used_ + static_cast<size_t>(i);
      code |= static_cast<uint32_t>((input_[groupAt_ + bit / 8] >> (bit % 8)) & 1) << i;
    }
    used_ += static_cast<size_t>(width_);
    return static_cast<int>(code);
  }
  void clear() { cleared_ = true; }

 private:
  std::span<const uint8_t> input_;
  int largest_;
  int width_ = kFirstWidth;
  int maxCode_ = (1 << kFirstWidth) - 1;
  size_t read_ = 0;     // bytes of the input taken into groups
  size_t groupAt_ = 0;  // where the group at hand starts
  size_t used_ = 0;     // its bits taken
  size_t usable_ = 0;   // bits at which a code may start
  bool cleared_ = false;
};

template <typename Out>
DecodeStatus unLzw(std::span<const uint8_t> input, int largest, Out& out) {
  const int entries = 1 << largest;
  // An entry's prefix is always a lower code, so a string's chain ends.
  auto prefix = std::make_unique<std::array<uint16_t, 1 << 13>>();
  auto suffix = std::make_unique<std::array<uint8_t, 1 << 13>>();
  std::vector<uint8_t> stack;
  CodeGroups codes(input, largest);
  int nextFree = kFirstFree;
  int code = codes.next(nextFree);
  if (code < 0) return ending(out);
  if (code >= 256) return DecodeStatus::corrupt;
  int previous = code;
  uint8_t first = static_cast<uint8_t>(code);
  if (!out.put(first)) return ending(out);
  bool afterClear = false;
  for (;;) {
    code = codes.next(nextFree);
    if (code < 0) return ending(out);
    if (code == kClear) {
      codes.clear();
      // The code after a clear is a byte, and makes no entry.
      nextFree = kClear;
      afterClear = true;
      code = codes.next(nextFree);
      if (code < 0) return ending(out);
      if (code >= 256) return DecodeStatus::corrupt;
    }
    const int incoming = code;
    stack.clear();
    if (code >= nextFree) {
      // The entry about to be made: the previous string and its first byte.
      if (code > nextFree) return DecodeStatus::corrupt;
      stack.push_back(first);
      code = previous;
    }
    while (code >= 256) {
      stack.push_back((*suffix)[static_cast<size_t>(code)]);
      code = (*prefix)[static_cast<size_t>(code)];
    }
    first = static_cast<uint8_t>(code);
    stack.push_back(first);
    for (size_t i = stack.size(); i > 0; --i) {
      if (!out.put(stack[i - 1])) return ending(out);
    }
    if (afterClear) {
      nextFree = kFirstFree;
      afterClear = false;
    } else if (nextFree < entries) {
      (*prefix)[static_cast<size_t>(nextFree)] = static_cast<uint16_t>(previous);
      (*suffix)[static_cast<size_t>(nextFree)] = first;
      ++nextFree;
    }
    previous = incoming;
  }
}

}  // namespace

DecodeStatus arcUnpack(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  RunLengthOut runs(out, outputSize);
  if (outputSize == 0) return DecodeStatus::complete;
  for (uint8_t byte : input) {
    if (!runs.put(byte)) break;
  }
  return ending(runs);
}

DecodeStatus arcUnsqueeze(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  RunLengthOut runs(out, outputSize);
  if (outputSize == 0) return DecodeStatus::complete;
  return unsqueezeInto(input, runs);
}

DecodeStatus arcUncrunch(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  RunLengthOut runs(out, outputSize);
  if (outputSize == 0) return DecodeStatus::complete;
  if (input.empty()) return DecodeStatus::cutShort;
  if (input[0] != 12) return DecodeStatus::corrupt;
  return unLzw(input.subspan(1), 12, runs);
}

DecodeStatus arcUnsquash(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  PlainOut plain(out, outputSize);
  if (outputSize == 0) return DecodeStatus::complete;
  return unLzw(input, 13, plain);
}

}  // namespace paksniff
