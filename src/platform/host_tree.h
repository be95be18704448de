// Drive C: as the host tree: DOS paths resolved component by component
// through the chain of directories in use, from the root down. A directory's
// listing is read once while it is on the chain and dropped when a path
// leads elsewhere, so memory stays bounded by the chain, not the tree. Of a
// dropped listing only its subdirectories are kept, within a fixed budget,
// so that a walk coming back through it on its way further down does not
// read it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/host_directory.h"

namespace paksniff {

class HostTree {
 public:
  // The directory named by `components` (DOS names below the root); nullptr
  // when one of them names no reported directory.
  std::shared_ptr<const HostDirectory> directory(const std::vector<std::string>& components);
  // The deepest directory along `components` that exists (the root at
  // least, unless even that cannot be opened).
  std::shared_ptr<const HostDirectory> nearestDirectory(const std::vector<std::string>& components);

  // The DOS names of the components of an absolute host path, as far as the
  // directory search reports them. "." and ".." are followed but keep their
  // own names; the result ends before the first component that is not
  // reported, so it may be shorter than the host path.
  std::vector<std::string> mapHostPath(const std::vector<std::string>& hostComponents);

  // How many subdirectory entries of dropped listings are kept at most.
  static constexpr size_t kKeptSubdirectories = 1 << 16;

 private:
  // Walks the chain as far as `components` lead and lists the directory
  // reached in full; the depth reached.
  size_t walk(const std::vector<std::string>& components);
  // Drops the chain below `depth`, keeping the subdirectories of what it held.
  void dropBelow(size_t depth);
  void keep(const HostDirectory& dir);

  struct Level {
    std::string key;  // the DOS name of this directory in its parent
    std::shared_ptr<HostDirectory> dir;
  };
  std::vector<Level> chain_;  // chain_[0] is the root

  // The subdirectories of a dropped listing, and the ids of the directories
  // above it then: under other ancestors a loop check could tell otherwise.
  struct Kept {
    std::vector<HostDirId> loopIds;
    std::vector<HostEntry> subdirectories;
    uint64_t serial = 0;  // when it was kept
  };
  // By directory; `keptOrder_` holds them the oldest first, with their
  // serials (one that no longer matches was replaced later).
  std::unordered_map<HostDirId, Kept, HostDirIdHash> kept_;
  std::deque<std::pair<HostDirId, uint64_t>> keptOrder_;
  size_t keptEntries_ = 0;
  uint64_t nextSerial_ = 0;
};

}  // namespace paksniff
