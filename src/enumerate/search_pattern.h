// The search pattern of each extension pass.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

// The pattern of the next pass from the current one and the pass's
// extension ("COM" or "EXE"): "..." gives "*.COM", "FOO..." gives "FOO*.COM".
std::string makeSearchPattern(std::string_view current, std::string_view extension);

}  // namespace paksniff
