#include "platform/archive/decode.h"

namespace paksniff {

DecodeStatus arjDecode(std::span<const uint8_t>, size_t, std::vector<uint8_t>& out) {
  out.clear();
  return DecodeStatus::corrupt;
}

DecodeStatus arjDecodeFast(std::span<const uint8_t>, size_t, std::vector<uint8_t>& out) {
  out.clear();
  return DecodeStatus::corrupt;
}

}  // namespace paksniff
