// The program's name and version, as --version and the JSON run record give them.
#pragma once

#include <string_view>

namespace paksniff {

inline constexpr std::string_view kProgramName = "paksniff";
inline constexpr std::string_view kProgramVersion = "3.6";

}  // namespace paksniff
