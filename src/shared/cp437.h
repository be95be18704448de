// Code page 437: the upper-casing every name and option goes through, and the
// Unicode form of each character for a modern terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff {

// The character upper-cased by the DOS country table of code page 437
// (a to z, and the accented letters that have a capital in the code page).
uint8_t upcaseChar(uint8_t c);
inline char upcaseChar(char c) {
  return static_cast<char>(upcaseChar(static_cast<uint8_t>(c)));
}

// The text with upcaseChar applied to every character.
std::string upcaseText(std::string_view text);

// The Unicode code point shown for a code page 437 byte (0 to 31 and 127 are
// the control characters themselves).
char32_t cp437ToUnicode(uint8_t c);

}  // namespace paksniff
