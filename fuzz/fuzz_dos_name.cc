// DOS names for host directory entries over arbitrary host names. Input: host
// names separated by NUL bytes; like a directory they are made unique and put
// in host byte order, with '/' and the entries "." and ".." left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/dos/dos_names.h"
#include "shared/host_text.h"
#include "shared/cp437.h"

namespace {

using namespace paksniff;

std::vector<std::string> hostDirectory(std::string_view input) {
  std::set<std::string> names;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    std::string name(input.substr(start, end - start));
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) {
      names.insert(name);
    }
    start = end + 1;
  }
  return {names.begin(), names.end()};  // std::set orders by bytes, as LC_ALL=C does
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::string> host =
      hostDirectory(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> dos = assignDosNames(host);
  FUZZ_CHECK(dos.size() == host.size());
  FUZZ_CHECK(assignDosNames(host) == dos);  // the same tree gives the same names

  std::set<std::string> taken;
  for (size_t i = 0; i < dos.size(); ++i) {
    const std::string& name = dos[i];
    if (name.empty()) continue;
    FUZZ_CHECK(name.size() <= 12);
    FUZZ_CHECK(isValidShortName(name));
    FUZZ_CHECK(upcaseText(name) == name);
    FUZZ_CHECK(taken.insert(name).second);  // unique within the directory
    for (char c : name) FUZZ_CHECK(static_cast<uint8_t>(c) >= 0x20);
  }

  // A valid 8.3 host name keeps its name unless an earlier valid one already
  // claimed it.
  std::set<std::string> claimed;
  for (size_t i = 0; i < host.size(); ++i) {
    std::string cp437 = utf8ToCp437(host[i], '\x01');
    if (!isValidShortName(cp437)) continue;
    std::string upper = upcaseText(cp437);
    if (!claimed.insert(upper).second) continue;
    FUZZ_CHECK(dos[i] == upper);
  }
  return 0;
}
