#include "enumerate/subdirectories.h"

#include <memory>
#include <string>

namespace paksniff {

void scanSubdirectories(Platform& platform, const DirNode& current, std::deque<DirNode>& workList) {
  // Copied first: appending to the work list may be done while `current`
  // lives in it.
  const std::string base = current.path;
  // Only names and attributes are looked at, so the files need no look.
  std::unique_ptr<DirSearch> search =
      platform.findFirst(base + "*.*", attr::directory, SearchNeeds::names);
  FindEntry found;
  while (search && search->next(found)) {
    if (found.name == "." || found.name == "..") continue;
    // A directory with any other bit (read-only, hidden, system, archive)
    // is not walked, and nothing below it either.
    if (found.attr != attr::directory) continue;
    std::string path = base + found.name + "\\";
    if (path.size() > kMaxPathLength) continue;
    workList.push_back(DirNode{std::move(path)});
  }
}

}  // namespace paksniff
