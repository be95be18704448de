// The two ways the program ends a run early: the two-page usage screen and
// the boxed fatal error. Both pass all text on and end with status 0.
#pragma once

#include <string_view>

#include "report/console.h"

namespace paksniff {

[[noreturn]] void showUsage(ListingStream& out);
[[noreturn]] void fatalError(ListingStream& out, std::string_view message);

// Ends the run with `status` after passing all text on to standard output.
[[noreturn]] void endRun(ListingStream& out, int status);

}  // namespace paksniff
