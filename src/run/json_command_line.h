// The command line of a --json run: parsed as the DOS program parses it, but
// where that would show the usage screen or a fatal error box, nothing
// reaches standard output or the console and the caller learns why.
#pragma once

#include <string>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

// Fills `options` from the command tail; false, with the reason in
// `failure` (code page 437), when the DOS program would end the run there.
bool parseOptionsQuietly(Platform& platform, Options& options, std::string& failure);

}  // namespace paksniff
