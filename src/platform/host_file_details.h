// What machine-readable output asks of the host beyond the DOS services: the
// host path of a directory, a file's real modification time with the UTC
// offset, and the host's words for why a directory or a file cannot be read.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace paksniff {

// The absolute host path of the open directory `dirFd`, ending in '/';
// empty when the host cannot tell.
std::string hostPathOfDirectory(int dirFd);

// Why the entries of the directory `dirFd` cannot be read, in the host's
// words.
std::string directoryReadFailure(int dirFd);

// The name, modification time and local UTC offset of `hostName` in the
// directory `dirFd` (a link counts as what it leads to, as in a listing).
HostFileInfo describeHostFile(int dirFd, const std::string& hostName);

// Why `hostName` in the directory `dirFd` cannot be opened or its first
// bytes read, from a fresh try.
std::string hostFileFailure(int dirFd, const std::string& hostName);

}  // namespace paksniff
