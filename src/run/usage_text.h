// The two pages of the usage screen, as fixed lines of code page 437 text.
#pragma once

#include <array>
#include <string_view>

namespace paksniff {

// Page 1; its last line is the key prompt, written without a line end.
extern const std::array<std::string_view, 25> UsagePage1;

// Page 2 from its second line; its first is an empty line.
extern const std::array<std::string_view, 20> UsagePage2;

// The last line of page 2, shown centred on the 80-column screen and
// without a line end.
extern const std::string_view ClosingNotice;

}  // namespace paksniff
