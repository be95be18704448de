/*
 * Resolves DOS paths to open directories, holding the last path walked as a chain from the root so
 * that the next walk opens only what differs. Full listings that leave the chain pass their
 * subdirectories to a bounded store, which helps later walks through the same place. The lookups
 * all go through walk(), which may change the chain; the shared pointers they return keep a
 * directory alive after it is dropped.
 */
#include "platform/host_tree.h"

#include <algorithm>

#include "shared/cp437.h"

namespace paksniff {

// Returns how many components matched; chain_[n] is the directory of the first n, the root being
// 0. Since 0 also results when the root cannot be opened, callers check for an empty chain.
size_t HostTree::walk(const std::vector<std::string>& components) {
  if (chain_.empty()) {
    std::shared_ptr<HostDirectory> root = HostDirectory::openRoot();
    if (!root) return 0;
    chain_.push_back({"", std::move(root)});
  }
  size_t depth = 0;
  for (; depth < components.size(); ++depth) {
    std::string key = upcaseText(components[depth]);
    // After \A\B\C, a walk to \A\B\D reuses the root, A and B, and opens D alone.
    if (chain_.size() > depth + 1 && chain_[depth + 1].key == key) continue;
    const HostDirectory& parent = *chain_[depth].dir;
    const HostEntry* entry = parent.findDos(key);
    if (entry == nullptr || !entry->isDirectory() || entry->isDotEntry()) break;
    std::vector<HostDirId> ancestors = parent.loopIds();
    // On the way further down, the subdirectories kept of it are enough.
    const Kept* kept = nullptr;
    if (depth + 1 < components.size()) {
      auto found = kept_.find(entry->id);
      // The kept ids must be the parent's plus one more, so a list kept from another route to the
      // same directory is not used.
      if (found != kept_.end() && found->second.loopIds.size() == ancestors.size() + 1 &&
          std::equal(ancestors.begin(), ancestors.end(), found->second.loopIds.begin())) {
        kept = &found->second;
      }
    }
    std::shared_ptr<HostDirectory> child =
        kept ? HostDirectory::openPassage(parent, *entry, std::move(ancestors),
                                          kept->subdirectories)
             : HostDirectory::openChild(parent, *entry, std::move(ancestors));
    if (!child) break;
    // The chain below this level led elsewhere: its listings are dropped.
    dropBelow(depth + 1);
    chain_.push_back({std::move(key), std::move(child)});
  }
  if (chain_[depth].dir->partial()) {
    // Read afresh with the rest, its subdirectories may have other names
    // now: what hangs below it on the chain goes.
    dropBelow(depth + 1);
    chain_[depth].dir->listInFull();
  }
  return depth;
}

void HostTree::dropBelow(size_t depth) {
  while (chain_.size() > depth) {
    if (!chain_.back().dir->partial()) keep(*chain_.back().dir);
    chain_.pop_back();
  }
}

void HostTree::keep(const HostDirectory& dir) {
  auto old = kept_.find(dir.id());
  if (old != kept_.end()) {
    keptEntries_ -= old->second.subdirectories.size();
    kept_.erase(old);
  }
  std::vector<HostEntry> subdirectories = dir.subdirectories();
  // A list over the limit by itself would push out all the others and still not fit.
  if (subdirectories.empty() || subdirectories.size() > kKeptSubdirectories) return;
  while (keptEntries_ + subdirectories.size() > kKeptSubdirectories && !keptOrder_.empty()) {
    auto [id, serial] = keptOrder_.front();
    keptOrder_.pop_front();
    auto oldest = kept_.find(id);
    // A serial that differs marks the place of a replaced list; the newer list under that id has
    // its own place further back.
    if (oldest == kept_.end() || oldest->second.serial != serial) continue;
    keptEntries_ -= oldest->second.subdirectories.size();
    kept_.erase(oldest);
  }
  // Replaced ones leave stale places behind; they go before they pile up.
  if (keptOrder_.size() > 2 * kept_.size() + 64) {
    std::erase_if(keptOrder_, [this](const std::pair<HostDirId, uint64_t>& place) {
      auto found = kept_.find(place.first);
      return found == kept_.end() || found->second.serial != place.second;
    });
  }
  keptEntries_ += subdirectories.size();
  uint64_t serial = nextSerial_++;
  kept_.emplace(dir.id(), Kept{dir.loopIds(), std::move(subdirectories), serial});
  keptOrder_.emplace_back(dir.id(), serial);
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
      // For usr, "..", home, this returns to the root before home is looked up.
      if (component == ".." && !at.empty()) at.pop_back();
      names.push_back(component);
      continue;
    }
    std::shared_ptr<const HostDirectory> dir = directory(at);
    const HostEntry* entry = dir ? dir->findHost(component) : nullptr;
    // Stopping here keeps names[i] matched to component i; a shorter result tells the caller where
    // the lookup ended.
    if (entry == nullptr) break;
    names.push_back(entry->dosName);
    at.push_back(entry->dosName);
  }
  return names;
}

}  // namespace paksniff
