/*
 * Copies text byte by byte, swapping control bytes for visible hex escapes.
 */
#include "platform/host/error_text.h"

#include <cstdint>

namespace paksniff {
namespace {

void appendEscaped(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string withVisibleControls(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, 0xE9 uncast would be negative and count as below 0x20.
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      appendEscaped(out, byte);
    } else if (utf8 && byte == 0xC2 && i + 1 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      appendEscaped(out, byte);
      // Stepping i consumes the second byte, so C2 85 becomes \xc2\x85 and is not also copied raw.
      appendEscaped(out, static_cast<uint8_t>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace paksniff
