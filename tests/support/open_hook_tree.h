// A layer over any host tree that passes every call on, and first calls a
// hook with the host name of each file about to be opened: a test changes
// the tree below at that moment (removes a file a listing showed), on the
// thread that opens it. MemoryTree::onOpen does the same for a tree in
// memory; this one serves a real host tree, under the layers of a run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff::support {

class OpenHookTree : public HostTree {
 public:
  using Hook = std::function<void(const std::string& name)>;
  OpenHookTree(std::unique_ptr<HostTree> base, Hook hook)
      : base_(std::move(base)), hook_(std::move(hook)) {}

  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override {
    hook_(name);
    return base_->openFile(dir, name, dosPath);
  }

  std::shared_ptr<HostDir> openRoot() override { return base_->openRoot(); }
  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override {
    return base_->openChild(parent, name);
  }
  HostId idOf(const HostDir& dir) override { return base_->idOf(dir); }
  bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) override {
    return base_->list(dir, names, failure);
  }
  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override {
    return base_->describe(dir, name);
  }
  std::vector<std::optional<HostFacts>> describeAll(const HostDir& dir,
                                                    const std::vector<std::string>& names) override {
    return base_->describeAll(dir, names);
  }
  int64_t clusterBytes(const HostDir& dir) override { return base_->clusterBytes(dir); }
  void expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                   const ReadAhead& readAhead) override {
    base_->expectFiles(std::move(dir), std::move(files), readAhead);
  }
  void expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) override {
    base_->expectListings(std::move(dir), std::move(names));
  }
  std::string hostPath(const HostDir& dir) override { return base_->hostPath(dir); }
  std::vector<std::string> containers(const HostDir& dir, std::string& within) override {
    return base_->containers(dir, within);
  }
  std::string whyUnreadable(const HostDir& dir, const std::string& name) override {
    return base_->whyUnreadable(dir, name);
  }

 private:
  std::unique_ptr<HostTree> base_;
  Hook hook_;
};

}  // namespace paksniff::support
