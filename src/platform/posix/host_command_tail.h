// The DOS command tail made from a POSIX argument vector: the arguments
// joined with single blanks after the host's translations. Host paths become
// DOS paths (resolved as the host resolves them), a named directory gets its
// trailing '\', the file specification moves to the front, and an argument
// holding a blank (a quoted text) is wrapped in apostrophes.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"

namespace paksniff {

struct CommandTail {
  // Begins with a blank unless there are no arguments, as on DOS.
  std::string tail;
  // When not empty the run must not start: the one-line reason (a directory
  // part that does not exist), without the program's name.
  std::string error;
  // Lines for standard error that do not stop the run (a wildcard the shell
  // seems to have expanded), without the program's name.
  std::vector<std::string> notices;
};

// The tail for `args` (the arguments after the program name and the host
// options, UTF-8), relative host paths taken from `hostCwd` (absolute).
CommandTail buildCommandTail(const std::vector<std::string>& args, DosDrive& drive,
                             const std::string& hostCwd);

// The components of a host path ("/a//b/" gives a, b).
std::vector<std::string> splitHostPath(const std::string& hostPath);

}  // namespace paksniff
