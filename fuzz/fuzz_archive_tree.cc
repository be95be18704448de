// The archive tree over arbitrary bytes: one file of an in-memory tree holds
// the input; every directory the archive tree shows is listed, described and
// entered, every file opened and read. Small limits keep each run short.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/archive/archive_tree.h"

using namespace paksniff;

namespace {

class BytesFile : public File {
 public:
  explicit BytesFile(const std::string& bytes) : bytes_(bytes) {}
  int64_t read(void* buffer, size_t count) override {
    if (position_ >= bytes_.size()) return 0;
    size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    position_ = static_cast<size_t>(offset);
    return true;
  }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  void close() override {}

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

// A root directory holding the one file "X".
class OneFileTree : public HostTree {
 public:
  explicit OneFileTree(std::string bytes) : bytes_(std::move(bytes)) {}
  std::shared_ptr<HostDir> openRoot() override { return std::make_shared<HostDir>(); }
  std::shared_ptr<HostDir> openChild(const HostDir&, const std::string&) override { return nullptr; }
  HostId idOf(const HostDir&) override { return {1, 1}; }
  bool list(const HostDir&, std::vector<HostName>& names, std::string&) override {
    HostName name;
    name.name = "X";
    name.kind = HostKind::file;
    names.push_back(name);
    return true;
  }
  std::optional<HostFacts> describe(const HostDir&, const std::string& name) override {
    HostFacts facts;
    if (name == "." || name == "..") {
      facts.kind = HostKind::directory;
      facts.id = {1, 1};
      return facts;
    }
    if (name != "X") return std::nullopt;
    facts.kind = HostKind::file;
    facts.size = static_cast<int64_t>(bytes_.size());
    return facts;
  }
  std::unique_ptr<File> openFile(const HostDir&, const std::string& name, const std::string&) override {
    return name == "X" ? std::make_unique<BytesFile>(bytes_) : nullptr;
  }
  int64_t clusterBytes(const HostDir&) override { return 512; }
  std::string hostPath(const HostDir&) override { return "/"; }
  std::string whyUnreadable(const HostDir&, const std::string&) override { return "gone"; }

 private:
  std::string bytes_;
};

void walk(HostTree& tree, const HostDir& dir, int depth, int& budget) {
  std::vector<HostName> names;
  std::string failure;
  if (depth > 8 || --budget < 0 || !tree.list(dir, names, failure)) return;
  for (const HostName& name : names) {
    std::optional<HostFacts> facts = tree.describe(dir, name.name);
    FUZZ_CHECK(facts.has_value());
    FUZZ_CHECK((facts->kind == HostKind::directory) == (name.kind == HostKind::directory));
    if (facts->kind == HostKind::directory) {
      std::shared_ptr<HostDir> child = tree.openChild(dir, name.name);
      if (child) {
        FUZZ_CHECK(tree.idOf(*child) == facts->id);
        tree.hostPath(*child);
        walk(tree, *child, depth + 1, budget);
      }
    } else if (std::unique_ptr<File> file = tree.openFile(dir, name.name, name.name)) {
      char buffer[512];
      FUZZ_CHECK(file->read(buffer, sizeof buffer) >= 0);
      FUZZ_CHECK(file->size() <= facts->size);
      file->close();
      tree.whyUnreadable(dir, name.name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArchiveLimits limits;
  limits.memberBytes = 1 << 20;
  limits.memoryBytes = 4 << 20;
  auto tree = makeArchiveTree(std::make_unique<OneFileTree>(std::string(reinterpret_cast<const char*>(data), size)),
                              [](std::string_view, std::string_view) {}, limits);
  std::shared_ptr<HostDir> root = tree->openRoot();
  int budget = 64;
  walk(*tree, *root, 0, budget);
  return 0;
}
