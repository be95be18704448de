// The ZIP methods decoded by Debian's libraries: bzip2 (libbz2), LZMA and xz
// (liblzma). Unlike our own decoders these take their input in pieces: a
// bzip2 block (up to 900 KB packed) gives no byte before the whole of it is
// in, so a prefix cannot be bounded by its length; a decoder asks for the
// next piece only while it still owes output.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/archive/decode.h"

namespace paksniff {

// Compressed input handed over piece by piece.
class InputPieces {
 public:
  virtual ~InputPieces() = default;
  // The next piece, valid until the next call; empty at the end of the
  // input (or when it could not be read, which the owner tells).
  virtual std::span<const uint8_t> next() = 0;
};

// A span in pieces of at most `piece` bytes.
class SpanPieces : public InputPieces {
 public:
  SpanPieces(std::span<const uint8_t> input, size_t piece) : input_(input), piece_(std::max<size_t>(piece, 1)) {}
  std::span<const uint8_t> next() override {
    size_t n = std::min(piece_, input_.size() - at_);
    std::span<const uint8_t> out = input_.subspan(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::span<const uint8_t> input_;
  size_t piece_;
  size_t at_ = 0;
};

// Whether this build has the libraries (a Windows build configured without
// them has neither: library_decode_absent.cc).
bool libraryDecodersBuiltIn();

// What a decoder may allocate for its own state (liblzma's memory limit).
constexpr uint64_t kLibraryDecoderMemory = uint64_t{128} << 20;

// Each delivers at most `outputSize` bytes into `out`, stopping as soon as
// they are out: complete then; cutShort when the input or the stream ended
// first; corrupt when the data breaks the format or would need more memory
// than kLibraryDecoderMemory.
// ZIP method 12: one bzip2 stream.
DecodeStatus bunzip2(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out);
// ZIP method 14: LZMA SDK version (2 bytes), properties size (2 bytes,
// little-endian, 5), the properties, then the raw LZMA stream, ended by its
// end marker or by the stated size.
DecodeStatus unlzmaZip(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out);
// ZIP method 95: one whole .xz stream.
DecodeStatus unxz(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out);

}  // namespace paksniff
