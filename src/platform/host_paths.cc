/*
 * Cuts the path at its last backslash: the rest is the name, and the part before it is split into
 * directories.
 */
#include "platform/host_paths.h"

namespace paksniff {

DosLocation locateDosPath(std::string_view expanded) {
  DosLocation location;
  if (expanded.size() >= 2 && expanded[1] == ':') {
    char d = expanded[0];
    location.drive = (d >= 'a' && d <= 'z') ? static_cast<char>(d - 0x20) : d;
    expanded.remove_prefix(2);
  }
  size_t cut = expanded.rfind('\\');
  location.name = std::string(cut == std::string_view::npos ? expanded : expanded.substr(cut + 1));
  std::string_view dirs = cut == std::string_view::npos ? std::string_view() : expanded.substr(0, cut);
  // For "c:\A\\B\X", dirs is "\A\\B"; the leading and the doubled backslash give empty pieces,
  // which are dropped, leaving A and B.
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find('\\', start);
    if (end == std::string_view::npos) end = dirs.size();
    if (end > start) location.directories.emplace_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  return location;
}

}  // namespace paksniff
