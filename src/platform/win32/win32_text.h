// Text between Windows' UTF-16 and the program's UTF-8 host names and code
// page 437, and the system's words for an error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff {

// UTF-16 as UTF-8; a lone surrogate (a name Windows allows but Unicode does
// not) is written in the same three-byte form as a paired one would be,
// so wideFromUtf8 gives the exact name back. Such bytes are no valid UTF-8,
// and the naming rules give the entry an alias.
std::string utf8FromWide(std::wstring_view wide);

// The reverse of utf8FromWide; a byte that starts no sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view utf8);

// Code page 437 text as UTF-16, for the console.
std::wstring wideFromCp437(std::string_view cp437);

// UTF-16 in code page 437: a character the code page lacks becomes `missing`.
std::string cp437FromWide(std::wstring_view wide, char missing);

// The system's message for an error code (GetLastError), on one line, in
// code page 437 as every text of the program.
std::string systemMessage(uint32_t error);

}  // namespace paksniff
