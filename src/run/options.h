// The command line: the option parser, its quoted texts, and the raw tail.
#pragma once

#include <string>

#include "platform/platform.h"
#include "report/console.h"
#include "shared/types.h"

namespace paksniff {

// Fills every field of `options` and out.pausePerPage from the command
// tail; may end the run (usage screen, or fatal error on an open quote).
void parseOptions(Platform& platform, ListingStream& out, Options& options);

// Takes the quoted text at the front of `scan` (which begins with "'"),
// removing it and both marks; a missing closing mark is a fatal error.
std::string takeQuotedText(ListingStream& out, std::string& scan);

// The command tail as typed, and its first word (characters above 32).
std::string readCommandTail(Platform& platform);
std::string firstParameter(Platform& platform);

}  // namespace paksniff
