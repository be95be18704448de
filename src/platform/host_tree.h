// Drive C: as the host tree: DOS paths resolved component by component
// through the chain of directories in use, from the root down. A directory's
// listing is read once while it is on the chain and dropped when a path
// leads elsewhere, so memory stays bounded by the chain, not the tree.
#pragma once

#include <memory>
#include <string>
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

 private:
  // Walks the chain as far as `components` lead; the depth reached.
  size_t walk(const std::vector<std::string>& components);

  struct Level {
    std::string key;  // the DOS name of this directory in its parent
    std::shared_ptr<HostDirectory> dir;
  };
  std::vector<Level> chain_;  // chain_[0] is the root
};

}  // namespace paksniff
