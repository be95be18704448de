#include "platform/host_tree.h"

#include "shared/cp437.h"

namespace paksniff {

size_t HostTree::walk(const std::vector<std::string>& components) {
  if (chain_.empty()) {
    std::shared_ptr<HostDirectory> root = HostDirectory::openRoot();
    if (!root) return 0;
    chain_.push_back({"", std::move(root)});
  }
  size_t depth = 0;
  for (; depth < components.size(); ++depth) {
    std::string key = upcaseText(components[depth]);
    if (chain_.size() > depth + 1 && chain_[depth + 1].key == key) continue;
    const HostDirectory& parent = *chain_[depth].dir;
    const HostEntry* entry = parent.findDos(key);
    if (entry == nullptr || !entry->isDirectory() || entry->isDotEntry()) break;
    std::vector<HostDirId> ancestors;
    ancestors.reserve(depth + 1);
    for (size_t i = 0; i <= depth; ++i) ancestors.push_back(chain_[i].dir->id());
    std::shared_ptr<HostDirectory> child = HostDirectory::openChild(parent, *entry, std::move(ancestors));
    if (!child) break;
    // The chain below this level led elsewhere: its listings are dropped.
    chain_.resize(depth + 1);
    chain_.push_back({std::move(key), std::move(child)});
  }
  return depth;
}

std::shared_ptr<const HostDirectory> HostTree::directory(const std::vector<std::string>& components) {
  size_t depth = walk(components);
  if (chain_.empty() || depth < components.size()) return nullptr;
  return chain_[depth].dir;
}

std::shared_ptr<const HostDirectory> HostTree::nearestDirectory(
    const std::vector<std::string>& components) {
  size_t depth = walk(components);
  if (chain_.empty()) return nullptr;
  return chain_[depth].dir;
}

std::vector<std::string> HostTree::mapHostPath(const std::vector<std::string>& hostComponents) {
  std::vector<std::string> names;
  std::vector<std::string> at;  // DOS components of the directory looked in
  for (const std::string& component : hostComponents) {
    if (component == "." || component == "..") {
      if (component == ".." && !at.empty()) at.pop_back();
      names.push_back(component);
      continue;
    }
    std::shared_ptr<const HostDirectory> dir = directory(at);
    const HostEntry* entry = dir ? dir->findHost(component) : nullptr;
    if (entry == nullptr) break;
    names.push_back(entry->dosName);
    at.push_back(entry->dosName);
  }
  return names;
}

}  // namespace paksniff
