// The program from its arguments: the host options first, then the DOS
// program over the host. main() calls it; a test program may put a layer
// of its own under the host's tree.
#pragma once

#include <string>
#include <vector>

#include "platform/host/host_platform.h"

namespace paksniff {

// `args` are the arguments after the program name; returns the exit status.
int runFromArguments(const std::vector<std::string>& args,
                     decltype(HostSettings::hostTreeLayer) hostTreeLayer = {});

}  // namespace paksniff
