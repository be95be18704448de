// Microsoft COMPRESS's codings: SZDD's LZSS in a ring of 4,096 bytes, and
// KWAJ's MSZIP blocks of Deflate, inflated by zlib.
#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/archive/decode.h"

namespace paksniff {
namespace {

constexpr size_t kRing = 4096;
constexpr size_t kRingStart = kRing - 16;
// Deflate's window, which MSZIP carries from block to block.
constexpr size_t kWindow = 32768;

uint16_t le16(std::span<const uint8_t> input, size_t at) {
  return static_cast<uint16_t>(input[at] | (input[at + 1] << 8));
}

// One MSZIP block's Deflate data, from `at`, inflated onto `out` with the
// output before it as the window; `at` moves to the byte after its end.
DecodeStatus inflateBlock(z_stream& z, std::span<const uint8_t> input, size_t& at, size_t outputSize,
                          std::vector<uint8_t>& out) {
  if (inflateReset(&z) != Z_OK) return DecodeStatus::corrupt;
  if (!out.empty()) {
    const size_t window = std::min(out.size(), kWindow);
    if (inflateSetDictionary(&z, out.data() + out.size() - window, static_cast<uInt>(window)) != Z_OK) {
      return DecodeStatus::corrupt;
    }
  }
  const std::span<const uint8_t> rest = input.subspan(at);
  z.next_in = const_cast<Bytef*>(rest.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(rest.size(), UINT32_MAX));
  std::array<uint8_t, 16384> piece;
  for (;;) {
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t made = piece.size() - z.avail_out;
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(made, outputSize - out.size())));
    if (out.size() >= outputSize) return DecodeStatus::complete;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR || (rc == Z_OK && made == 0 && z.avail_in == 0)) return DecodeStatus::cutShort;
    if (rc != Z_OK) return DecodeStatus::corrupt;
  }
  at += rest.size() - z.avail_in;
  return DecodeStatus::complete;
}

}  // namespace

DecodeStatus szddExpand(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  std::array<uint8_t, kRing> ring;
  ring.fill(' ');
  size_t write = kRingStart;
  size_t at = 0;
  while (out.size() < outputSize) {
    if (at >= input.size()) return DecodeStatus::cutShort;
    const uint8_t control = input[at++];
    for (int bit = 0; bit < 8 && out.size() < outputSize; ++bit) {
      if (control & (1 << bit)) {
        if (at >= input.size()) return DecodeStatus::cutShort;
        out.push_back(ring[write] = input[at++]);
        write = (write + 1) % kRing;
        continue;
      }
      if (at + 2 > input.size()) return DecodeStatus::cutShort;
      size_t from = input[at] | ((input[at + 1] & 0xF0) << 4);
      const size_t length = (input[at + 1] & 0x0F) + 3u;
      at += 2;
      for (size_t i = 0; i < length && out.size() < outputSize; ++i) {
        out.push_back(ring[write] = ring[from]);
        write = (write + 1) % kRing;
        from = (from + 1) % kRing;
      }
    }
  }
  return DecodeStatus::complete;
}

DecodeStatus mszipInflate(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return DecodeStatus::corrupt;
  DecodeStatus status = DecodeStatus::complete;
  size_t at = 0;
  // Each block costs the setting of its window: a block gives up to 32 KiB,
  // and a stream of more blocks than one per 4 KiB asked for is taken as
  // broken.
  size_t blocksLeft = outputSize / 4096 + 2;
  while (out.size() < outputSize) {
    if (blocksLeft-- == 0) {
      status = DecodeStatus::corrupt;
      break;
    }
    // A block: its length and "CK", or "CK" alone; a length of 0 ends them.
    if (at + 4 <= input.size() && input[at + 2] == 'C' && input[at + 3] == 'K' && le16(input, at) != 0) {
      at += 4;
    } else if (at + 2 <= input.size() && input[at] == 'C' && input[at + 1] == 'K') {
      at += 2;
    } else if (at + 2 > input.size() || le16(input, at) == 0) {
      status = DecodeStatus::cutShort;
      break;
    } else {
      status = DecodeStatus::corrupt;
      break;
    }
    status = inflateBlock(z, input, at, outputSize, out);
    if (status != DecodeStatus::complete) break;
  }
  inflateEnd(&z);
  return status;
}

}  // namespace paksniff
