// Files of the host opened for reading: only regular files, so a FIFO or a
// device put in a listed file's place fails the open instead of hanging.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace paksniff {

// Opens `hostName` in the directory `dirFd` read-only; nullptr when it
// cannot be opened or is not a regular file. `dosPath` names the file in the
// messages of run-time stops.
std::unique_ptr<File> openPosixFile(int dirFd, const std::string& hostName, std::string dosPath);

}  // namespace paksniff
