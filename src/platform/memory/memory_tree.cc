/*
 * Keeps named nodes in one shared State and answers directory, look and open calls from it. Paths
 * are split into components and walked from the root under State's mutex, while a directory handle
 * holds its node itself, so it outlives a removal and learns of it from the node's removed flag.
 * An opened file takes a share of the bytes and copies its failure switches, then works without
 * the tree until it comes back to update the counts. The helpers of State and Node take no lock:
 * the MemoryTree method that calls them must hold it.
 */
#include "platform/memory/memory_tree.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace paksniff {
namespace {

constexpr uint64_t kDevice = 1;

// Splits at '/' and drops empty components, so "/GAMES//KEEN.EXE" and "GAMES/KEEN.EXE" both give
// {"GAMES", "KEEN.EXE"}. An empty result stands for the root, which is why the methods that change
// entries test for it first.
std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t cut = path.find('/', start);
    if (cut == std::string::npos) cut = path.size();
    if (cut > start) parts.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return parts;
}

}  // namespace

struct MemoryTree::Node {
  std::string name;
  Entry entry;
  // Shared with the files opened from this node. It is not written again once make() has filled
  // it: new contents come with a new node, so an open file keeps reading the old ones.
  std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
  // Owns the nodes below, keyed by the exact host name, case included. A key must equal its
  // child's name, because openDirectory() goes from a node back to its map entry by that name.
  std::map<std::string, std::shared_ptr<Node>> children;
  Node* parent = nullptr;  // null for the root and for what was removed
  // Serves twice: as the identity when the entry sets none, and as the place in a listing, since
  // later nodes get higher numbers.
  uint64_t ownId = 0;
  bool removed = false;

  bool isDirectory() const { return entry.kind == HostKind::directory; }
  HostId id() const { return entry.id ? *entry.id : HostId{kDevice, ownId}; }
  int64_t size() const {
    return entry.size ? *entry.size : static_cast<int64_t>(bytes->size());
  }
  // Climbs to the root and puts each name in front. For KEEN.EXE in GAMES it first inserts
  // "/KEEN.EXE", then "GAMES" without a slash because its parent is the root. The root itself
  // gives "", and so does a removed node, which has no parent.
  std::string path() const {
    std::string joined;
    for (const Node* n = this; n->parent != nullptr; n = n->parent) {
      joined.insert(0, (n->parent->parent != nullptr ? "/" : "") + n->name);
    }
    return joined;
  }
};

struct MemoryTree::State {
  // Not recursive: while it is held, nothing may call back into the tree or close an OpenFile,
  // whose count() locks it too.
  mutable std::mutex mutex;
  std::shared_ptr<Node> root;
  uint64_t nextId = 1;
  int64_t clusterBytes = 512;
  std::function<void(const std::string&)> onOpen;
  Counts counts;

  State() {
    root = std::make_shared<Node>();
    root->entry.kind = HostKind::directory;
    root->ownId = nextId++;
  }

  // Returns the root for an empty path and nullptr as soon as a component is missing. A file on
  // the way ends the walk the same way, since it has no children.
  Node* find(const std::string& path) const {
    Node* node = root.get();
    for (const std::string& name : componentsOf(path)) {
      auto found = node->children.find(name);
      if (found == node->children.end()) return nullptr;
      node = found->second.get();
    }
    return node;
  }

  // The directory at `parts`, made plain where missing (a file on the way
  // gives way to it).
  Node* directoryAt(const std::vector<std::string>& parts, size_t count) {
    Node* node = root.get();
    for (size_t i = 0; i < count; ++i) {
      // The reference points at the slot in the map, which operator[] creates empty if needed, so
      // assigning to it below links the new directory into the tree.
      std::shared_ptr<Node>& child = node->children[parts[i]];
      if (!child || !child->isDirectory()) {
        Entry plain;
        plain.kind = HostKind::directory;
        child = make(parts[i], plain, {}, node);
      }
      node = child.get();
    }
    return node;
  }

  std::shared_ptr<Node> make(const std::string& name, Entry entry, std::string bytes, Node* parent) {
    auto node = std::make_shared<Node>();
    node->name = name;
    node->entry = std::move(entry);
    node->bytes = std::make_shared<const std::string>(std::move(bytes));
    node->parent = parent;
    node->ownId = nextId++;
    return node;
  }

  // Marks the whole subtree, because a handle may be open on any directory in it. Clearing parent
  // matters as it is a plain pointer: a handle can keep a child alive after its parent is gone.
  // The children stay in the map, so users of a handle must test removed before they look there.
  static void markRemoved(Node& node) {
    node.removed = true;
    node.parent = nullptr;
    for (auto& [name, child] : node.children) markRemoved(*child);
  }

  // Takes `name` out of `parent`, if it is there.
  static void takeOut(Node& parent, const std::string& name) {
    auto found = parent.children.find(name);
    if (found == parent.children.end()) return;
    markRemoved(*found->second);
    parent.children.erase(found);
  }

  // The node a directory handle of this tree holds.
  static const std::shared_ptr<Node>& nodeOf(const HostDir& dir);

  HostFacts factsOf(const Node& node) const {
    HostFacts facts;
    facts.kind = node.entry.kind;
    if (node.entry.kind == HostKind::file) facts.size = node.size();
    facts.mtime = node.entry.mtime;
    facts.ownerWritable = node.entry.ownerWritable;
    if (node.isDirectory()) facts.id = node.id();
    facts.dosAttributes = node.entry.dosAttributes;
    facts.fat = node.entry.fat;
    return facts;
  }
};

class MemoryTree::Dir : public HostDir {
 public:
  // Sharing ownership keeps the node valid for this handle even after the tree has dropped it.
  explicit Dir(std::shared_ptr<Node> n) : node(std::move(n)) {}
  std::shared_ptr<Node> node;
};

class MemoryTree::OpenFile : public File {
 public:
  OpenFile(std::shared_ptr<State> state, std::shared_ptr<const std::string> bytes, int64_t size,
           const Entry& entry, std::string dosPath)
      : state_(std::move(state)),
        bytes_(std::move(bytes)),
        size_(size),
        failRead_(entry.failRead),
        failClose_(entry.failClose),
        dosPath_(std::move(dosPath)) {}
  ~OpenFile() override {
    // A file destroyed without close() still counts as closed, but its failClose_ switch then has
    // no effect.
    if (!closed_) count();
  }

  int64_t read(void* buffer, size_t count) override {
    if (failRead_) return -1;
    Lent lent = lendHeld(count);
    if (lent.length > 0) std::memcpy(buffer, lent.data, lent.length);
    return static_cast<int64_t>(lent.length);
  }
  // The bytes stay with this file (a change to the tree gives the entry
  // new ones).
  std::optional<Lent> lend(size_t count) override {
    if (failRead_) return std::nullopt;
    return lendHeld(count);
  }
  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    // A position beyond the end is accepted; reads from there give 0 bytes.
    position_ = offset;
    return true;
  }
  int64_t size() override { return size_; }
  void close() override {
    if (closed_) return;
    // Set and counted before the stop below, so that the destructor does not count the same file
    // again if the stop unwinds.
    closed_ = true;
    count();
    if (failClose_) runtimeStop(kExitIoError, "close(" + dosPath_ + "): Input/output error");
  }

 private:
  // Serves both read() and lend(), and moves the position by what it gives. With 10 bytes held,
  // the position at 8 and a count of 4, it lends 2 bytes and leaves the position at 10; the next
  // call gives length 0. The limit is the bytes really held, not size_, which a test may have set
  // to something else.
  Lent lendHeld(size_t count) {
    if (position_ >= static_cast<int64_t>(bytes_->size())) return {};
    size_t n = std::min(count, bytes_->size() - static_cast<size_t>(position_));
    Lent lent{reinterpret_cast<const uint8_t*>(bytes_->data()) + position_, n, std::nullopt};
    position_ += static_cast<int64_t>(n);
    return lent;
  }
  void count() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    --state_->counts.open;
    ++state_->counts.closed;
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<const std::string> bytes_;
  int64_t size_;
  bool failRead_, failClose_;
  std::string dosPath_;
  int64_t position_ = 0;
  bool closed_ = false;
};

// Defined down here because it needs the complete Dir class.
const std::shared_ptr<MemoryTree::Node>& MemoryTree::State::nodeOf(const HostDir& dir) {
  return ownDirectory<Dir>(dir).node;
}

MemoryTree::MemoryTree() : state_(std::make_shared<State>()) {}
MemoryTree::MemoryTree(std::shared_ptr<State> state) : state_(std::move(state)) {}
MemoryTree::~MemoryTree() = default;

std::unique_ptr<MemoryTree> MemoryTree::share() const {
  // Uses new directly because make_unique cannot reach the private constructor.
  return std::unique_ptr<MemoryTree>(new MemoryTree(state_));
}

void MemoryTree::add(const std::string& path, Entry entry, std::string bytes) {
  std::vector<std::string> parts = componentsOf(path);
  if (parts.empty()) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* parent = state_->directoryAt(parts, parts.size() - 1);
  // Taking the old entry out first marks its subtree removed, so handles still open on it see an
  // empty directory and not the new entry. The new node draws a fresh ownId and so lists last,
  // even when it replaces an older one.
  State::takeOut(*parent, parts.back());
  if (entry.kind == HostKind::directory) bytes.clear();
  parent->children[parts.back()] = state_->make(parts.back(), std::move(entry), std::move(bytes), parent);
}

void MemoryTree::addFile(const std::string& path, std::string bytes) {
  add(path, Entry{}, std::move(bytes));
}

void MemoryTree::addDirectory(const std::string& path) {
  Entry entry;
  entry.kind = HostKind::directory;
  add(path, entry);
}

bool MemoryTree::remove(const std::string& path) {
  std::vector<std::string> parts = componentsOf(path);
  if (parts.empty()) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* node = state_->find(path);
  if (node == nullptr) return false;
  // The path has at least one component, so the node found is not the root and has a parent.
  State::takeOut(*node->parent, parts.back());
  return true;
}

bool MemoryTree::rename(const std::string& path, const std::string& newName) {
  std::vector<std::string> parts = componentsOf(path);
  if (parts.empty() || newName.empty() || newName.find('/') != std::string::npos) return false;
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* node = state_->find(path);
  if (node == nullptr) return false;
  Node* parent = node->parent;
  auto found = parent->children.find(parts.back());
  // The node itself moves, with its children, its ownId and any handles open on it. It leaves the
  // map before takeOut() clears the new name, so renaming an entry to its present name does not
  // remove it, while another entry of that name gives way.
  std::shared_ptr<Node> moved = std::move(found->second);
  parent->children.erase(found);
  State::takeOut(*parent, newName);
  moved->name = newName;
  parent->children[newName] = std::move(moved);
  return true;
}

bool MemoryTree::edit(const std::string& path, const std::function<void(Entry&)>& change) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* node = state_->find(path);
  if (node == nullptr) return false;
  const HostKind kind = node->entry.kind;
  // Runs with the mutex held, so the callback may change the entry but must not call this tree.
  change(node->entry);
  node->entry.kind = kind;  // a kind changes only with the entry
  return true;
}

bool MemoryTree::exists(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->find(path) != nullptr;
}

void MemoryTree::setClusterBytes(int64_t bytes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->clusterBytes = bytes;
}

void MemoryTree::onOpen(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->onOpen = std::move(hook);
}

std::shared_ptr<HostDir> MemoryTree::openDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* node = state_->find(path);
  if (node == nullptr || !node->isDirectory()) return nullptr;
  if (node == state_->root.get()) return std::make_shared<Dir>(state_->root);
  // A handle needs shared ownership, and find() gives a plain pointer, so the owning pointer is
  // fetched from the parent's map. The root has no parent and is handled above.
  return std::make_shared<Dir>(node->parent->children.at(node->name));
}

std::optional<HostId> MemoryTree::idOfPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  Node* node = state_->find(path);
  if (node == nullptr || !node->isDirectory()) return std::nullopt;
  return node->id();
}

MemoryTree::Counts MemoryTree::counts() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counts;
}

std::shared_ptr<HostDir> MemoryTree::openRoot() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::make_shared<Dir>(state_->root);
}

std::shared_ptr<HostDir> MemoryTree::openChild(const HostDir& parent, const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Node& node = *State::nodeOf(parent);
  auto found = node.children.find(name);
  // The removed test is needed although the lookup may succeed: a removed directory keeps its
  // children in the map.
  if (node.removed || found == node.children.end() || !found->second->isDirectory()) return nullptr;
  return std::make_shared<Dir>(found->second);
}

HostId MemoryTree::idOf(const HostDir& dir) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return State::nodeOf(dir)->id();
}

bool MemoryTree::list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->counts.lists;
  const Node& node = *State::nodeOf(dir);
  // A removed directory lists as empty, not as a failure. The call has been counted by now, as has
  // one that fails below.
  if (node.removed) return true;
  if (!node.entry.failListing.empty()) {
    failure = node.entry.failListing;
    return false;
  }
  // In the order the entries were put there, as a host lists them in an
  // order of its own.
  std::vector<const Node*> children;
  children.reserve(node.children.size());
  for (const auto& [name, child] : node.children) children.push_back(child.get());
  // A rename keeps ownId, so the entry keeps its place in the listing.
  std::sort(children.begin(), children.end(),
            [](const Node* a, const Node* b) { return a->ownId < b->ownId; });
  for (const Node* child : children) {
    const std::string& name = child->name;
    HostName listed;
    listed.name = name;
    listed.kind = child->entry.listsKind ? child->entry.kind : HostKind::unknown;
    listed.dosAttributes = child->entry.dosAttributes;
    if (child->entry.fat) listed.fatAttributes = child->entry.fat->attributes;
    names.push_back(std::move(listed));
  }
  return true;
}

std::optional<HostFacts> MemoryTree::describe(const HostDir& dir, const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  ++state_->counts.describes;
  const Node& node = *State::nodeOf(dir);
  if (node.removed) return std::nullopt;
  if (name == ".") return state_->factsOf(node);
  // Past the removed test only the root lacks a parent, and its ".." is the root itself.
  if (name == "..") return state_->factsOf(node.parent != nullptr ? *node.parent : node);
  auto found = node.children.find(name);
  if (found == node.children.end()) return std::nullopt;
  return state_->factsOf(*found->second);
}

std::unique_ptr<File> MemoryTree::openFile(const HostDir& dir, const std::string& name,
                                           const std::string& dosPath) {
  // The hook is copied under the lock and called without it, since it may change the tree through
  // methods that take the same lock.
  std::function<void(const std::string&)> hook;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    hook = state_->onOpen;
    const Node& node = *State::nodeOf(dir);
    if (hook) path = node.path().empty() ? name : node.path() + "/" + name;
  }
  if (hook) hook(path);
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Looked up afresh, as the hook or another thread may have removed or replaced the entry since
  // the path was built.
  const Node& node = *State::nodeOf(dir);
  auto found = node.children.find(name);
  if (node.removed || found == node.children.end()) return nullptr;
  Node& file = *found->second;
  if (file.entry.kind != HostKind::file) return nullptr;
  if (file.entry.failOpens != 0) {
    // A positive count runs down: with 2, two opens fail and the third succeeds. A negative one
    // stays as it is, so the opens go on failing.
    if (file.entry.failOpens > 0) --file.entry.failOpens;
    return nullptr;
  }
  Counts& counts = state_->counts;
  ++counts.opened;
  counts.mostOpen = std::max(counts.mostOpen, ++counts.open);
  // The size reported is openSize if set, else the entry's size, else the count of the bytes. None
  // of these changes how many bytes a read gives.
  return std::make_unique<OpenFile>(state_, file.bytes,
                                    file.entry.openSize ? *file.entry.openSize : file.size(),
                                    file.entry, dosPath);
}

int64_t MemoryTree::clusterBytes(const HostDir&) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->clusterBytes;
}

std::string MemoryTree::hostPath(const HostDir& dir) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Node& node = *State::nodeOf(dir);
  if (!node.entry.hostPath.empty()) return node.entry.hostPath;
  std::string path = node.path();
  // A directory at GAMES/KEEN gives "/GAMES/KEEN/", the root just "/".
  return path.empty() ? "/" : "/" + path + "/";
}

std::string MemoryTree::whyUnreadable(const HostDir& dir, const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const Node& node = *State::nodeOf(dir);
  auto found = node.children.find(name);
  if (node.removed || found == node.children.end()) return "No such file or directory";
  const Entry& entry = found->second->entry;
  // The test's own words win over the switches. Without them the order below decides: an entry
  // that fails both opens and reads reports the open, which comes first. An entry with nothing
  // wrong gives an empty string.
  if (!entry.unreadable.empty()) return entry.unreadable;
  if (entry.failOpens != 0) return "Permission denied";
  if (entry.failRead) return "Input/output error";
  if (entry.kind == HostKind::directory) return "Is a directory";
  return {};
}

}  // namespace paksniff
