// paksniff with a file taken away while it runs: the host path in
// PAKSNIFF_REMOVE is removed when the run (or a thread reading ahead for it)
// first opens a file of the host name PAKSNIFF_REMOVE_AT_OPEN_OF, that is
// once the directory holding both has been listed.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_tree.h"
#include "run/host_main.h"

namespace {

using namespace paksniff;

class RemovingTree : public HostTree {
 public:
  RemovingTree(std::unique_ptr<HostTree> base, std::string doomed, std::string trigger)
      : base_(std::move(base)), doomed_(std::move(doomed)), trigger_(std::move(trigger)) {}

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
  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override {
    if (name == trigger_) std::call_once(removed_, [this] { ::unlink(doomed_.c_str()); });
    return base_->openFile(dir, name, dosPath);
  }
  int64_t clusterBytes(const HostDir& dir) override { return base_->clusterBytes(dir); }
  std::string hostPath(const HostDir& dir) override { return base_->hostPath(dir); }
  std::string whyUnreadable(const HostDir& dir, const std::string& name) override {
    return base_->whyUnreadable(dir, name);
  }

 private:
  std::unique_ptr<HostTree> base_;
  std::string doomed_;
  std::string trigger_;
  std::once_flag removed_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* doomed = std::getenv("PAKSNIFF_REMOVE");
  const char* trigger = std::getenv("PAKSNIFF_REMOVE_AT_OPEN_OF");
  std::string path = doomed ? doomed : "";
  std::string name = trigger ? trigger : "";
  return runFromArguments(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)),
      [path, name](std::unique_ptr<HostTree> base) -> std::unique_ptr<HostTree> {
        return std::make_unique<RemovingTree>(std::move(base), path, name);
      });
}
