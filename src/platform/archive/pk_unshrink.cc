// ZIP method 1. Codes 0-255 are bytes, 256 is the control code, entries are
// made from 257 up at the lowest free code. Control 256,1 widens the code
// by one bit; 256,2 frees every entry that is no other entry's prefix.
#include <array>
#include <memory>

#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr int kCodes = 1 << kLastWidth;
constexpr int kControl = 256;
constexpr int kFirstFree = 257;
constexpr int16_t kNone = -1;

struct Table {
  std::array<int16_t, kCodes> prefix{};  // kNone: the code is free
  std::array<uint8_t, kCodes> suffix{};
  int nextFree = kFirstFree;

  Table() {
    prefix.fill(kNone);
    for (int c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
  }
  bool defined(int code) const { return code < 256 || (code > kControl && prefix[code] != kNone); }
  void advanceFree() {
    while (nextFree < kCodes && prefix[nextFree] != kNone) ++nextFree;
  }
  void partialClear() {
    std::array<bool, kCodes> isPrefix{};
    for (int c = kFirstFree; c < kCodes; ++c) {
      if (prefix[c] != kNone) isPrefix[static_cast<size_t>(prefix[c])] = true;
    }
    for (int c = kFirstFree; c < kCodes; ++c) {
      if (!isPrefix[c]) prefix[c] = kNone;
    }
    nextFree = kFirstFree;
    advanceFree();
  }
};

// Appends the string of a defined code; false when its chain is broken (a
// prefix freed under it) or longer than any table can make.
bool appendString(const Table& table, int code, std::vector<uint8_t>& stack,
                  std::vector<uint8_t>& out, size_t limit) {
  stack.clear();
  for (int steps = 0; code >= 256; ++steps) {
    if (steps >= kCodes || !table.defined(code)) return false;
    stack.push_back(table.suffix[code]);
    code = table.prefix[code];
  }
  stack.push_back(static_cast<uint8_t>(code));
  for (size_t i = stack.size(); i > 0 && out.size() < limit; --i) out.push_back(stack[i - 1]);
  return true;
}

uint8_t firstByte(const Table& table, int code) {
  for (int steps = 0; code >= 256 && steps < kCodes; ++steps) code = table.prefix[code];
  return static_cast<uint8_t>(code < 0 ? 0 : code);
}

}  // namespace

DecodeStatus unshrink(std::span<const uint8_t> input, size_t outputSize,
                      std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  auto table = std::make_unique<Table>();
  LsbBits bits(input);
  std::vector<uint8_t> stack;
  int width = kFirstWidth;
  int previous = -1;
  while (out.size() < outputSize) {
    int code = static_cast<int>(bits.get(width));
    if (bits.overrun()) return DecodeStatus::cutShort;
    if (code == kControl) {
      int action = static_cast<int>(bits.get(width));
      if (bits.overrun()) return DecodeStatus::cutShort;
      if (action == 1) {
        if (++width > kLastWidth) return DecodeStatus::corrupt;
      } else if (action == 2) {
        table->partialClear();
      } else {
        return DecodeStatus::corrupt;
      }
      continue;
    }
    if (previous < 0) {
      // The first code of the stream is a byte.
      if (code >= 256) return DecodeStatus::corrupt;
      out.push_back(static_cast<uint8_t>(code));
      previous = code;
      continue;
    }
    uint8_t first;
    if (table->defined(code)) {
      first = firstByte(*table, code);
      if (!appendString(*table, code, stack, out, outputSize)) return DecodeStatus::corrupt;
    } else {
      // Not yet defined: the previous string and its own first byte; only
      // the entry about to be made can be used so.
      if (code != table->nextFree) return DecodeStatus::corrupt;
      first = firstByte(*table, previous);
      if (!appendString(*table, previous, stack, out, outputSize)) return DecodeStatus::corrupt;
      if (out.size() < outputSize) out.push_back(first);
    }
    if (table->nextFree < kCodes) {
      table->prefix[table->nextFree] = static_cast<int16_t>(previous);
      table->suffix[table->nextFree] = first;
      table->advanceFree();
    }
    previous = code;
  }
  return DecodeStatus::complete;
}

}  // namespace paksniff
