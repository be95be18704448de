// The host's --help and --version: plain text on standard output, with no
// key wait, screen clearing or bell.
#pragma once

#include "platform/platform.h"

namespace paksniff {

// The usage screen's text (page 1 without its key prompt, an empty line,
// page 2 and the closing notice), then the host options; returns the exit
// status.
int showHelp(Platform& platform);

// One line: the program's name and version.
int showVersion(Platform& platform);

}  // namespace paksniff
