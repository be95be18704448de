/*
 * Error reports are built here as one prefixed line and handed to the host's virtual writers,
 * while a run-time stop prints nothing itself and throws.
 */
#include "platform/platform.h"

#include "shared/types.h"

#include <utility>

namespace paksniff {

void runtimeStop(int status, std::string message) {
  // A status of 0 would pass for success, so it becomes 5; 32 stays 32.
  throw ProcessExit{status == 0 ? kExitIoError : status, std::move(message)};
}

bool Platform::canAssign(const std::string& path) {
  // 12 is the longest 8.3 name: 8 + 1 + 3.
  return !path.empty() && path.size() <= kMaxPathLength + 12;
}

void Platform::reportError(std::string_view message) {
  std::string line = "paksniff: ";
  line += message;
  writeError(line);
}

void Platform::reportHostError(std::string_view message) {
  std::string line = "paksniff: ";
  line += message;
  writeHostError(line);
}

void Platform::reportProblem(std::string_view where, std::string_view problem) {
  std::string message(where);
  message += ": ";
  message += problem;
  reportHostError(message);
  // Called after the line is written; the listener must copy any text it keeps, since it gets only
  // views.
  if (problemListener_) problemListener_(where, problem);
}

}  // namespace paksniff
