// The archive tree over arbitrary bytes: the one file X of an in-memory tree
// holds the input; every directory the archive tree shows is listed,
// described and entered, every file opened and read. Small limits keep each
// run short.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/archive/archive_tree.h"
#include "platform/memory/memory_tree.h"

using namespace paksniff;

namespace {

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
  auto base = std::make_unique<MemoryTree>();
  base->addFile("X", std::string(reinterpret_cast<const char*>(data), size));
  auto tree = makeArchiveTree(std::move(base), [](std::string_view, std::string_view) {}, limits);
  std::shared_ptr<HostDir> root = tree->openRoot();
  int budget = 64;
  walk(*tree, *root, 0, budget);
  return 0;
}
