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

std::unique_ptr<DirSearch> Platform::findDirectories(const std::string& pathPattern,
                                                     uint8_t attrMask) {
  return findFirst(pathPattern, attrMask);
}

std::unique_ptr<DirSearch> Platform::findNames(const std::string& pathPattern, uint8_t attrMask) {
  return findFirst(pathPattern, attrMask);
}

}  // namespace paksniff
