// What the decoders of our own share: each is a pure function from a bounded
// input span to at most a given number of output bytes, and reads nothing
// outside its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace paksniff {

enum class DecodeStatus {
  complete,  // the asked number of bytes is out
  cutShort,  // the input ended first
  corrupt,   // the input breaks the method's rules
};

// What a decode that did not complete says of its member: that its data ran
// past the end of the archive (`inputShort`: fewer bytes were there than the
// archive claims), or was cut short, or broke its method's rules.
inline const char* decodeFailure(DecodeStatus status, bool inputShort = false) {
  if (inputShort) return "compressed data runs past the end of the archive";
  return status == DecodeStatus::cutShort ? "compressed data cut short" : "compressed data corrupt";
}

// Bits of a span, least significant first (the ZIP methods of PKZIP 1).
// Reading past the end delivers zero bits and marks the reader overrun.
class LsbBits {
 public:
  explicit LsbBits(std::span<const uint8_t> input) : input_(input) {}
  // The next `count` bits (at most 24), the first of them lowest.
  uint32_t get(int count) {
    while (held_ < count) {
      uint32_t byte = 0;
      if (next_ < input_.size()) {
        byte = input_[next_++];
      } else {
        overrun_ = true;
      }
      bits_ |= static_cast<uint64_t>(byte) << held_;
      held_ += 8;
    }
    uint32_t value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
    bits_ >>= count;
    held_ -= count;
    return value;
  }
  bool overrun() const { return overrun_; }

 private:
  std::span<const uint8_t> input_;
  size_t next_ = 0;
  uint64_t bits_ = 0;
  int held_ = 0;
  bool overrun_ = false;
};

// Copies `length` bytes from `distance` back in `out`, byte by byte (the
// source may overlap what is written); bytes before the start are zero.
// Stops at `limit` bytes of output.
inline void copyBack(std::vector<uint8_t>& out, size_t distance, size_t length, size_t limit) {
  for (size_t i = 0; i < length && out.size() < limit; ++i) {
    out.push_back(distance > out.size() ? 0 : out[out.size() - distance]);
  }
}

// ZIP method 1 (Shrink): LZW of 9 to 13 bits with partial clearing.
DecodeStatus unshrink(std::span<const uint8_t> input, size_t outputSize,
                      std::vector<uint8_t>& out);
// ZIP methods 2 to 5 (Reduce with factor 1 to 4).
DecodeStatus unreduce(std::span<const uint8_t> input, int factor, size_t outputSize,
                      std::vector<uint8_t>& out);
// ZIP method 6 (Implode): `bigWindow` is general purpose flag bit 1 (8 KiB),
// `literalTree` flag bit 2 (three trees).
DecodeStatus explode(std::span<const uint8_t> input, bool bigWindow, bool literalTree,
                     size_t outputSize, std::vector<uint8_t>& out);
// ARJ methods 1 to 3 (static Huffman blocks), and method 4.
DecodeStatus arjDecode(std::span<const uint8_t> input, size_t outputSize,
                       std::vector<uint8_t>& out);
DecodeStatus arjDecodeFast(std::span<const uint8_t> input, size_t outputSize,
                           std::vector<uint8_t>& out);

// ARC's methods (arc_decode.cc). The run-length coding of methods 3, 4 and
// 8 (0x90 n: the byte before stands n times in all; 0x90 0: the byte 0x90)
// is undone as the bytes come; runs that give nothing (0x90 1) are not
// followed for long.
// Method 3 (Packed): run-length coding alone.
DecodeStatus arcUnpack(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);
// Method 4 (Squeezed): a Huffman tree of at most 256 nodes, then its codes,
// lowest bit first, up to the end code 256; then run-length coding.
DecodeStatus arcUnsqueeze(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);
// Method 8 (Crunched): a byte of the largest code width (12), LZW as
// compress writes it (9 to 12 bits, groups of eight codes, code 256 clears
// the table), then run-length coding.
DecodeStatus arcUncrunch(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);
// Method 9 (Squashed, PKARC and PKPAK): the same LZW, 9 to 13 bits, without
// the width byte or run-length coding.
DecodeStatus arcUnsquash(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);

// Microsoft COMPRESS (mscompress_decode.cc).
// SZDD's coding (KWAJ method 2): control bytes whose bits, lowest first,
// say a literal (1) or a reference of 2 bytes (0) into a 4,096-byte ring
// filled with spaces and written from 4,096 - 16.
DecodeStatus szddExpand(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);
// KWAJ method 4 (MSZIP): blocks, each "CK" (after a 2-byte length, in the
// files that give one) and raw Deflate data, each block's window the
// output before it; a length of 0 ends the blocks.
DecodeStatus mszipInflate(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out);

}  // namespace paksniff
