// The host's own file system as the tree under drive C:: the root is "/",
// directories are open descriptors, files are read with pread.
#pragma once

#include "platform/host_tree.h"

namespace paksniff {

class PosixTree : public HostTree {
 public:
  std::shared_ptr<HostDir> openRoot() override;
  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override;
  HostId idOf(const HostDir& dir) override;
  bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) override;
  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override;
  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override;
  int64_t clusterBytes(const HostDir& dir) override;
  std::string hostPath(const HostDir& dir) override;
  std::string whyUnreadable(const HostDir& dir, const std::string& name) override;
};

// The descriptor of a directory of a PosixTree.
int posixDirFd(const HostDir& dir);

}  // namespace paksniff
