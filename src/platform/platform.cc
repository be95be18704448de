#include "platform/platform.h"

#include <utility>

namespace paksniff {

void runtimeStop(int status, std::string message) {
  throw ProcessExit{status == 0 ? 1 : status, std::move(message)};
}

}  // namespace paksniff
