// Code page 437 box characters and line builders for writing the expected
// bytes of the report tests by hand.
#pragma once

#include <string>
#include <string_view>

namespace paksniff::box {

inline const std::string TL = "\xDA", H = "\xC4", TR = "\xBF", BL = "\xC0", BR = "\xD9",
                         S = "\xB3";
inline const std::string CRLF = "\r\n";

inline std::string rep(std::string_view s, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += s;
  return out;
}
inline std::string spaces(size_t count) { return std::string(count, ' '); }

inline std::string top(size_t width) { return TL + rep(H, width) + TR + CRLF; }
inline std::string bottom(size_t width) { return BL + rep(H, width) + BR + CRLF; }

// The three lines of a box fitted to its text.
inline std::string narrowBox(const std::string& text) {
  return top(text.size() + 2) + S + " " + text + " " + S + CRLF + bottom(text.size() + 2);
}

// The three lines of a full-width box: the right side in column 79 for a
// text of up to 75 characters.
inline std::string wideBox(const std::string& text) {
  size_t pad = text.size() < 75 ? 75 - text.size() : 0;
  return top(77) + S + " " + text + spaces(pad) + " " + S + CRLF + bottom(77);
}

}  // namespace paksniff::box
