#include "platform/platform.h"

#include <utility>

namespace paksniff {

void runtimeStop(int status, std::string message) {
  throw ProcessExit{status == 0 ? kExitIoError : status, std::move(message)};
}

void Platform::reportError(std::string_view message) {
  std::string line = "paksniff: ";
  line += message;
  writeError(line);
}


}  // namespace paksniff
