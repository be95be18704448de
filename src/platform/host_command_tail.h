// The DOS command tail made from a POSIX argument vector: the arguments
// joined with single blanks, host paths turned into DOS paths, and arguments
// holding a blank (quoted texts) wrapped in apostrophes.
#pragma once

#include <string>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff {

// The tail for `args` (the arguments after the program name, UTF-8), with
// relative host paths taken from `hostCwd`. Begins with a blank unless there
// are no arguments, as on DOS.
std::string buildCommandTail(const std::vector<std::string>& args, HostTree& tree,
                             const std::string& hostCwd);

// An absolute host path written as a DOS path on drive C:, each component as
// its DOS name as far as the directory search reports them, the rest (and
// "." and "..") as typed; a trailing '/' stays as a trailing '\'.
std::string dosPathOfHostPath(const std::string& hostPath, HostTree& tree);

// The components of a host path ("/a//b/" gives a, b).
std::vector<std::string> splitHostPath(const std::string& hostPath);

}  // namespace paksniff
