// Decimal numbers with leading zeros, as dates, times, percentages and
// version numbers show them.
#pragma once

#include <cstdint>
#include <string>

namespace paksniff {

// Decimal with leading zeros up to `width` characters; never cut.
inline std::string formatZeroPadded(uint32_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  }
  return text;
}

}  // namespace paksniff
