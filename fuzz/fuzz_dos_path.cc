// The DOS path rules over arbitrary texts: the wildcard match, expandPath and
// splitPath. Input: a first text, a NUL, a second text; the first byte also
// picks the current directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/dos/dos_path.h"
#include "platform/memory/virtual_platform.h"
#include "shared/cp437.h"

namespace {

using namespace paksniff;

constexpr const char* kCurrentDirs[] = {"C:\\", "C:\\GAMES", "C:\\A\\B\\C", "D:\\", "Z:\\X"};

bool isDriveLetter(char c) { return c >= 'A' && c <= 'Z'; }

void checkExpanded(const std::string& full) {
  FUZZ_CHECK(full.size() >= 3);
  FUZZ_CHECK(isDriveLetter(full[0]) && full[1] == ':' && full[2] == '\\');
  // No empty, "." or ".." component survives, and a to z are upper-cased.
  FUZZ_CHECK(full.find("\\\\") == std::string::npos);
  for (char c : full) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  size_t start = 3;
  while (start < full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    std::string_view component(full.data() + start, end - start);
    FUZZ_CHECK(component != "." && component != "..");
    start = end + 1;
  }
}

void checkSplit(std::string_view path) {
  SplitPath parts = splitPath(path);
  FUZZ_CHECK(path.substr(0, parts.directory.size()) == parts.directory);
  FUZZ_CHECK(parts.directory.empty() || parts.directory.back() == '\\' ||
             parts.directory.back() == ':');
  std::string_view file = path.substr(parts.directory.size());
  FUZZ_CHECK(file.find_first_of("\\:") == std::string_view::npos);
  FUZZ_CHECK(parts.name.size() <= 8 && file.substr(0, parts.name.size()) == parts.name);
  FUZZ_CHECK(parts.name.find('.') == std::string::npos);
  FUZZ_CHECK(parts.extension.size() <= 4);
  FUZZ_CHECK(parts.extension.empty() || parts.extension[0] == '.');
  FUZZ_CHECK(file.find(parts.extension) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string_view first = input.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  // The match: never outside its parts, case-blind, and "*.*" takes any name.
  // A ':' belongs to a drive, never to a name: a pattern holding one
  // matches nothing.
  (void)matchesDosWildcard(first, second);
  const bool colon = second.find(':') != std::string_view::npos;
  FUZZ_CHECK(matchesDosWildcard(second, second) == !colon);
  FUZZ_CHECK(matchesDosWildcard(upcaseText(second), second) == !colon);
  FUZZ_CHECK(matchesDosWildcard(second, upcaseText(second)) == !colon);
  FUZZ_CHECK(matchesDosWildcard("*.*", second));
  FUZZ_CHECK(matchesDosWildcard("????????.???", second));

  VirtualPlatform platform;
  platform.setCurrentDirectory(kCurrentDirs[size ? data[0] % std::size(kCurrentDirs) : 0]);
  std::string full = expandPath(platform, first);
  checkExpanded(full);
  FUZZ_CHECK(expandPath(platform, full) == full);

  checkSplit(first);
  checkSplit(full);
  return 0;
}
