/*
 * Converts text both ways between UTF-8 and code page 437. On the way in, each UTF-8 character is
 * decoded and looked up by binary search in a sorted reverse table, which is built on first use
 * and then shared by later calls. On the way out, bytes from 128 up are mapped to code points and
 * encoded, and line ends can be rewritten piece by piece, with the caller's flag as the only state
 * carried between pieces.
 */
#include "shared/host_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "shared/cp437.h"

namespace paksniff {
namespace {

// The upper half of code page 437 by code point, for the way in.
using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 128>;

ReverseTable makeReverseTable() {
  ReverseTable table;
  for (int c = 128; c < 256; ++c) {
    table[c - 128] = {cp437ToUnicode(static_cast<uint8_t>(c)), static_cast<uint8_t>(c)};
  }
  // Pairs order by code point first, which the binary search in utf8ToCp437 depends on.
  std::sort(table.begin(), table.end());
  return table;
}

const ReverseTable& reverseTable() {
  static const ReverseTable table = makeReverseTable();
  return table;
}

// Decodes one UTF-8 character at `pos`, advancing it; returns 0xFFFFFFFF for
// a byte that does not start a valid, shortest-form sequence (one byte is
// then consumed).
char32_t decodeUtf8(std::string_view text, size_t& pos) {
  constexpr char32_t kInvalid = 0xFFFFFFFF;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length;
  char32_t value;
  char32_t lowest;
  // C0 and C1 could only start overlong forms of ASCII, and leads above F4 only values past
  // 0x10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    ++pos;
    return kInvalid;
  }
  if (pos + length > text.size()) {
    ++pos;
    return kInvalid;
  }
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kInvalid;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // The lead byte alone cannot exclude overlong forms such as E0 80 80, surrogates, or F4
  // sequences past the Unicode limit.
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++pos;
    return kInvalid;
  }
  pos += length;
  return value;
}

}  // namespace

std::string utf8ToCp437(std::string_view utf8, char missing) {
  // Plain ASCII, as most names are, is the same in both.
  auto ascii = [](char c) { return static_cast<uint8_t>(c) < 0x80; };
  if (std::all_of(utf8.begin(), utf8.end(), ascii)) return std::string(utf8);
  const ReverseTable& table = reverseTable();
  std::string result;
  result.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = decodeUtf8(utf8, pos);
    if (c < 0x80) {
      result += static_cast<char>(c);
      continue;
    }
    // Byte 0 sorts before every table byte, so the search lands on the first entry for `c`, if
    // there is one.
    auto found = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, uint8_t>{c, 0});
    result += (found != table.end() && found->first == c) ? static_cast<char>(found->second)
                                                          : missing;
  }
  return result;
}

void appendCp437AsUtf8(std::string& out, std::string_view cp437) {
  for (char c : cp437) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      appendUtf8(out, cp437ToUnicode(b));
    }
  }
}

std::string cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  appendCp437AsUtf8(out, cp437);
  return out;
}

void appendHostText(std::string& out, std::string_view cp437, bool& pendingCarriageReturn) {
  // An empty piece decides nothing, so the CR stays held.
  if (pendingCarriageReturn && !cp437.empty()) {
    pendingCarriageReturn = false;
    if (cp437[0] != '\n') out += '\r';
  }
  size_t start = 0;
  while (start < cp437.size()) {
    size_t cr = cp437.find('\r', start);
    if (cr == std::string_view::npos) {
      appendCp437AsUtf8(out, cp437.substr(start));
      break;
    }
    appendCp437AsUtf8(out, cp437.substr(start, cr - start));
    if (cr + 1 == cp437.size()) {
      // With pieces "a\r" and "\nb", the CR is held here and then dropped, giving "a\nb".
      pendingCarriageReturn = true;
    } else if (cp437[cr + 1] != '\n') {
      out += '\r';
    }
    start = cr + 1;
  }
}

// The range of `c` is not checked; 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace paksniff
