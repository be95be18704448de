// The option parser over arbitrary command tails. A tail may end the run
// (usage screen, unclosed quote): that is a ProcessExit with status 0.
// Whatever it fills in stays within the bounds the rest of the run relies on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/memory/virtual_platform.h"
#include "run/options.h"

namespace {

using namespace paksniff;

bool oneOf(char c, const char* set) {
  for (; *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VirtualPlatform platform;
  platform.setCurrentDirectory("C:\\WORK\\DOS");
  platform.setCommandTail(std::string(reinterpret_cast<const char*>(data), size));
  ListingStream out(platform);
  Options options;
  try {
    parseOptions(platform, out, options);
  } catch (const ProcessExit& exit) {
    FUZZ_CHECK(exit.status == 0);
    FUZZ_CHECK(platform.flushed() == platform.written());
    return 0;
  }
  FUZZ_CHECK(oneOf(options.mode, "ACUM"));
  FUZZ_CHECK(oneOf(options.sortKey, "SNDT"));
  FUZZ_CHECK(options.pattern.size() <= 12);
  FUZZ_CHECK(options.extension.size() <= 4);
  FUZZ_CHECK(options.startDir.size() >= 3 && options.startDir[1] == ':');
  // splitPath cuts at the last '\\' or ':', so "X:Y" inside a name leaves a
  // directory ending in ':' (searching it finds nothing).
  FUZZ_CHECK(options.startDir.back() == '\\' || options.startDir.back() == ':');
  FUZZ_CHECK(options.startDir.size() <= kMaxPathLength);
  return 0;
}
