// Text between the host's UTF-8 and the program's code page 437: host names
// and arguments coming in, terminal output going out.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

// `utf8` in code page 437: every character that the code page holds becomes
// its byte, every other character (and every byte that is not valid UTF-8)
// becomes `missing`.
std::string utf8ToCp437(std::string_view utf8, char missing);

// Appends `cp437` to `out` as UTF-8: bytes below 128 stay as they are (line
// ends and escape sequences included), the upper half becomes the Unicode
// form of its character.
void appendCp437AsUtf8(std::string& out, std::string_view cp437);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t c);

// The UTF-8 form of a code page 437 text.
std::string cp437ToUtf8(std::string_view cp437);

// Appends `cp437` to `out` as host text: UTF-8 with each CR LF as LF; a CR
// of its own stays (it moves the cursor). A CR ending one piece is held in
// `pendingCarriageReturn` until the next shows whether a LF follows it.
void appendHostText(std::string& out, std::string_view cp437, bool& pendingCarriageReturn);

}  // namespace paksniff
