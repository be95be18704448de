/*
 * Converts text by way of UTF-8: the code page 437 functions go through the two UTF-16 converters
 * and the shared host text tables. The converters take malformed input without failing, and
 * systemMessage builds on them to turn an error code into words.
 */
#include "platform/win32/win32_text.h"

#include <windows.h>

#include "shared/host_text.h"

namespace paksniff {
namespace {

void appendWide(std::wstring& out, uint32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
  } else {
    c -= 0x10000;
    // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the lower ten
    // 0xDE00.
    out += static_cast<wchar_t>(0xD800 | (c >> 10));
    out += static_cast<wchar_t>(0xDC00 | (c & 0x3FF));
  }
}

}  // namespace

std::string utf8FromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = static_cast<uint16_t>(wide[i]);
    // Only a high surrogate followed by a low one is joined; any other unit goes on alone, so a
    // lone surrogate is kept.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
      uint32_t low = static_cast<uint16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, c);
  }
  return out;
}

std::wstring wideFromUtf8(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    size_t length = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A stray continuation byte has length 0, and a sequence cut off by the end of the text is
    // caught before its missing bytes are read.
    if (length == 0 || length > 4 || i + length > utf8.size()) {
      out += L'\xFFFD';
      ++i;
      continue;
    }
    uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      uint8_t next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid || c > 0x10FFFF) {
      out += L'\xFFFD';
      // Only the first byte is given up, so the byte that broke the sequence is looked at again:
      // C3 41 becomes U+FFFD and "A".
      ++i;
      continue;
    }
    appendWide(out, c);
    i += length;
  }
  return out;
}

std::wstring wideFromCp437(std::string_view cp437) {
  return wideFromUtf8(cp437ToUtf8(cp437));
}

std::string cp437FromWide(std::wstring_view wide, char missing) {
  return utf8ToCp437(utf8FromWide(wide), missing);
}

std::string systemMessage(uint32_t error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a buffer of its own in `text`, to be released by
  // LocalFree; IGNORE_INSERTS is needed because no arguments are passed for placeholders.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) message = cp437FromWide(std::wstring_view(text, length), '?');
  if (text != nullptr) LocalFree(text);
  // The system ends its messages with a full stop and a line end.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
          message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Error " + std::to_string(error);
  return message;
}

}  // namespace paksniff
