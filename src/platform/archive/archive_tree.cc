#include "platform/archive/archive_tree.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/archive/archive_format.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/byte_source.h"

namespace paksniff {
namespace {

// Directories inside archives have identities of their own, apart from any
// device of the host.
constexpr uint64_t kArchiveDevice = 0xA7C4'1FE5'0000'0000ULL;
// Archives kept open after the walk left them, for the next look.
constexpr size_t kRecentArchives = 4;
// Directories of the tree below whose files' formats are remembered.
constexpr size_t kRecentDirectories = 4;

struct Node {
  enum class Nested : uint8_t { unknown, plain, archive };
  std::string name;
  int parent = -1;
  int member = -1;  // the archive member a file stands for
  bool directory = true;
  Nested nested = Nested::unknown;
  ArchiveFormat format = ArchiveFormat::none;
  std::map<std::string, int> children;  // host byte order
};

struct OpenArchive {
  std::string key;       // its identity in the tree
  std::string shownPath; // host path, '!' and member paths, for messages and --json
  int depth = 1;
  int64_t mtime = 0;
  int64_t fileSize = 0;
  int64_t clusterBytes = 0;
  std::unique_ptr<ArchiveReader> reader;
  std::vector<Node> nodes;  // nodes[0] is the archive's root
  std::unordered_map<int, std::string> failures;  // by member: why it read wrong
  std::unordered_map<int, std::string> nestedPaths;  // a node's path from the root
};

class ArchiveDir : public HostDir {
 public:
  ArchiveDir(std::shared_ptr<HostDir> base, HostId id) : base_(std::move(base)), id_(id) {}
  ArchiveDir(std::shared_ptr<OpenArchive> archive, int node, HostId id)
      : archive_(std::move(archive)), node_(node), id_(id) {}
  const HostDir* base() const { return base_.get(); }
  const std::shared_ptr<HostDir>& baseShared() const { return base_; }
  OpenArchive* archive() const { return archive_.get(); }
  const std::shared_ptr<OpenArchive>& archiveShared() const { return archive_; }
  int node() const { return node_; }
  HostId id() const { return id_; }

 private:
  std::shared_ptr<HostDir> base_;
  std::shared_ptr<OpenArchive> archive_;
  int node_ = 0;
  HostId id_;
};

const ArchiveDir& own(const HostDir& dir) { return static_cast<const ArchiveDir&>(dir); }

// The components of a member path: '/' and '\' separate them; empty ones,
// "." and ".." are dropped, so no path leads out of its archive.
std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    part.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return parts;
}

std::string nodePath(const OpenArchive& archive, int node) {
  std::vector<const std::string*> names;
  for (int n = node; n > 0; n = archive.nodes[n].parent) names.push_back(&archive.nodes[n].name);
  std::string path;
  for (size_t i = names.size(); i > 0; --i) {
    if (!path.empty()) path += '/';
    path += *names[i - 1];
  }
  return path;
}

class ArchiveTree : public HostTree {
 public:
  ArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report, ArchiveLimits limits)
      : base_(std::move(base)),
        report_(std::move(report)),
        limits_(limits),
        budget_(std::make_shared<MemoryBudget>(limits.memoryBytes)) {}

  std::shared_ptr<HostDir> openRoot() override {
    std::shared_ptr<HostDir> root = base_->openRoot();
    if (!root) return nullptr;
    HostId id = base_->idOf(*root);
    return std::make_shared<ArchiveDir>(std::move(root), id);
  }

  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override {
    const ArchiveDir& dir = own(parent);
    if (dir.base()) {
      if (std::shared_ptr<HostDir> child = base_->openChild(*dir.base(), name)) {
        HostId id = base_->idOf(*child);
        return std::make_shared<ArchiveDir>(std::move(child), id);
      }
      std::shared_ptr<OpenArchive> archive = openHostArchive(*dir.base(), name);
      if (!archive) return nullptr;
      HostId id = idFor(archive->key);
      return std::make_shared<ArchiveDir>(std::move(archive), 0, id);
    }
    OpenArchive& archive = *dir.archive();
    int child = childNode(archive, dir.node(), name);
    if (child < 0) return nullptr;
    if (archive.nodes[child].directory) {
      return std::make_shared<ArchiveDir>(dir.archiveShared(), child,
                                          idFor(archive.key + "!" + nodePath(archive, child)));
    }
    if (!isNestedArchive(archive, child)) return nullptr;
    std::shared_ptr<OpenArchive> nested = openNestedArchive(archive, child);
    if (!nested) return nullptr;
    HostId id = idFor(nested->key);
    return std::make_shared<ArchiveDir>(std::move(nested), 0, id);
  }

  HostId idOf(const HostDir& dir) override { return own(dir).id(); }

  bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) {
      if (!base_->list(*at.base(), names, failure)) return false;
      for (HostName& entry : names) {
        if (entry.kind == HostKind::file && hostFileIsArchive(*at.base(), at.id(), entry.name)) {
          entry.kind = HostKind::directory;
        }
      }
      return true;
    }
    OpenArchive& archive = *at.archive();
    for (const auto& [name, child] : archive.nodes[at.node()].children) {
      bool directory = archive.nodes[child].directory || isNestedArchive(archive, child);
      HostName entry;
      entry.name = name;
      entry.kind = directory ? HostKind::directory : HostKind::file;
      names.push_back(std::move(entry));
    }
    return true;
  }

  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) {
      std::optional<HostFacts> facts = base_->describe(*at.base(), name);
      if (facts && facts->kind == HostKind::file && name != "." && name != ".." &&
          hostFileIsArchive(*at.base(), at.id(), name)) {
        facts->kind = HostKind::directory;
        facts->id = idFor(hostArchiveKey(at.id(), name));
      }
      return facts;
    }
    OpenArchive& archive = *at.archive();
    HostFacts facts;
    facts.mtime = archive.mtime;
    if (name == "." || name == "..") {
      facts.kind = HostKind::directory;
      facts.id = at.id();
      return facts;
    }
    int child = childNode(archive, at.node(), name);
    if (child < 0) return std::nullopt;
    const Node& node = archive.nodes[child];
    if (node.directory) {
      facts.kind = HostKind::directory;
      facts.id = idFor(archive.key + "!" + nodePath(archive, child));
      if (node.member >= 0) facts.mtime = archive.reader->members()[node.member].mtime;
      return facts;
    }
    const ArchiveMember& member = archive.reader->members()[node.member];
    facts.mtime = member.mtime;
    if (isNestedArchive(archive, child)) {
      facts.kind = HostKind::directory;
      facts.id = idFor(archive.key + "!" + nodePath(archive, child));
      return facts;
    }
    facts.kind = HostKind::file;
    facts.size = member.size;
    facts.ownerWritable = !member.readOnly;
    return facts;
  }

  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) return base_->openFile(*at.base(), name, dosPath);
    OpenArchive& archive = *at.archive();
    int child = childNode(archive, at.node(), name);
    if (child < 0 || archive.nodes[child].directory) return nullptr;
    std::shared_ptr<const HeldBytes> held = extractMember(archive, child);
    if (!held) held = std::make_shared<HeldBytes>(std::vector<uint8_t>{}, nullptr);
    return std::make_unique<MemoryFile>(std::move(held));
  }

  // The tree below may read its own files ahead; members are decompressed
  // when opened.
  void expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                   const ReadAhead& readAhead) override {
    const ArchiveDir& at = own(*dir);
    if (at.base()) base_->expectFiles(at.baseShared(), std::move(files), readAhead);
  }
  void expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) override {
    const ArchiveDir& at = own(*dir);
    if (at.base()) base_->expectListings(at.baseShared(), std::move(names));
  }

  int64_t clusterBytes(const HostDir& dir) override {
    const ArchiveDir& at = own(dir);
    return at.base() ? base_->clusterBytes(*at.base()) : at.archive()->clusterBytes;
  }

  std::string hostPath(const HostDir& dir) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) return base_->hostPath(*at.base());
    std::string path = at.archive()->shownPath + "!";
    if (at.node() != 0) path += nodePath(*at.archive(), at.node()) + "/";
    return path;
  }

  std::string whyUnreadable(const HostDir& dir, const std::string& name) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) return base_->whyUnreadable(*at.base(), name);
    OpenArchive& archive = *at.archive();
    int child = childNode(archive, at.node(), name);
    if (child < 0) return "No such member";
    auto found = archive.failures.find(archive.nodes[child].member);
    return found == archive.failures.end() ? "Member changed while it was read" : found->second;
  }

 private:
  struct FormatSeen {
    int64_t size = 0;
    int64_t mtime = 0;
    ArchiveFormat format = ArchiveFormat::none;
  };
  struct DirectoryFormats {
    HostId dir;
    std::unordered_map<std::string, FormatSeen> files;
  };

  void report(const std::string& message) {
    if (report_ && reported_.insert(message).second) report_(message);
  }

  HostId idFor(const std::string& key) {
    auto [it, added] = ids_.emplace(key, ids_.size() + 1);
    return {kArchiveDevice, it->second};
  }

  static std::string hostArchiveKey(HostId dir, const std::string& name) {
    return std::to_string(dir.device) + ":" + std::to_string(dir.inode) + "/" + name;
  }

  // The format of a file of the tree below, from its content, remembered
  // for the few directories last looked at.
  ArchiveFormat hostFileFormat(const HostDir& dir, HostId id, const std::string& name) {
    std::optional<HostFacts> facts = base_->describe(dir, name);
    if (!facts || facts->kind != HostKind::file) return ArchiveFormat::none;
    auto seen = std::find_if(formats_.begin(), formats_.end(),
                             [&](const DirectoryFormats& d) { return d.dir == id; });
    if (seen == formats_.end()) {
      if (formats_.size() >= kRecentDirectories) formats_.pop_front();
      formats_.push_back({id, {}});
      seen = formats_.end() - 1;
    }
    auto known = seen->files.find(name);
    if (known != seen->files.end() && known->second.size == facts->size &&
        known->second.mtime == facts->mtime) {
      return known->second.format;
    }
    ArchiveFormat format = ArchiveFormat::none;
    // The smallest archive (an empty ZIP) has 22 bytes.
    if (facts->size >= 22) {
      if (std::unique_ptr<File> file = base_->openFile(dir, name, name)) {
        FileSource source(std::move(file), facts->size);
        format = sniffArchive(source);
      }
    }
    seen->files[name] = {facts->size, facts->mtime, format};
    return format;
  }

  bool hostFileIsArchive(const HostDir& dir, HostId id, const std::string& name) {
    return hostFileFormat(dir, id, name) != ArchiveFormat::none;
  }

  std::shared_ptr<OpenArchive> recent(const std::string& key) {
    for (const std::shared_ptr<OpenArchive>& archive : recent_) {
      if (archive->key == key) return archive;
    }
    return nullptr;
  }

  void remember(const std::shared_ptr<OpenArchive>& archive) {
    if (recent_.size() >= kRecentArchives) recent_.pop_front();
    recent_.push_back(archive);
  }

  std::shared_ptr<OpenArchive> openHostArchive(const HostDir& dir, const std::string& name) {
    std::optional<HostFacts> facts = base_->describe(dir, name);
    if (!facts || facts->kind != HostKind::file) return nullptr;
    HostId dirId = base_->idOf(dir);
    const std::string key = hostArchiveKey(dirId, name);
    if (std::shared_ptr<OpenArchive> known = recent(key)) {
      if (known->fileSize == facts->size && known->mtime == facts->mtime) return known;
    }
    ArchiveFormat format = hostFileFormat(dir, dirId, name);
    if (format == ArchiveFormat::none) return nullptr;
    std::unique_ptr<File> file = base_->openFile(dir, name, name);
    if (!file) return nullptr;
    auto archive = std::make_shared<OpenArchive>();
    archive->key = key;
    archive->shownPath = base_->hostPath(dir) + name;
    archive->mtime = facts->mtime;
    archive->fileSize = facts->size;
    archive->clusterBytes = base_->clusterBytes(dir);
    auto source = std::make_shared<FileSource>(std::move(file), facts->size);
    if (!readArchive(*archive, format, std::move(source))) return nullptr;
    remember(archive);
    return archive;
  }

  std::shared_ptr<OpenArchive> openNestedArchive(OpenArchive& outer, int node) {
    const std::string path = nodePath(outer, node);
    const std::string key = outer.key + "!" + path;
    if (std::shared_ptr<OpenArchive> known = recent(key)) return known;
    std::shared_ptr<const HeldBytes> held = extractMember(outer, node);
    if (!held) return nullptr;
    auto archive = std::make_shared<OpenArchive>();
    archive->key = key;
    archive->shownPath = outer.shownPath + "!" + path;
    archive->depth = outer.depth + 1;
    archive->mtime = outer.reader->members()[outer.nodes[node].member].mtime;
    archive->fileSize = static_cast<int64_t>(held->bytes().size());
    archive->clusterBytes = outer.clusterBytes;
    if (!readArchive(*archive, outer.nodes[node].format, std::make_shared<MemorySource>(held))) {
      return nullptr;
    }
    remember(archive);
    return archive;
  }

  bool readArchive(OpenArchive& archive, ArchiveFormat format, std::shared_ptr<ByteSource> source) {
    std::string failure;
    archive.reader = openArchive(format, std::move(source), failure);
    if (!archive.reader) {
      report(archive.shownPath + ": " + failure);
      return false;
    }
    if (!failure.empty()) report(archive.shownPath + ": " + failure);
    buildNodes(archive);
    return true;
  }

  void buildNodes(OpenArchive& archive) {
    archive.nodes.clear();
    archive.nodes.emplace_back();
    const std::vector<ArchiveMember>& members = archive.reader->members();
    for (size_t m = 0; m < members.size(); ++m) {
      const ArchiveMember& member = members[m];
      std::string shown = archive.shownPath + "!" + member.path;
      std::vector<std::string> parts = componentsOf(member.path);
      if (parts.empty()) {
        if (!member.directory) report(shown + ": member without a name");
        continue;
      }
      if (!member.directory) {
        if (!member.unreadable.empty()) {
          report(shown + ": " + member.unreadable);
          continue;
        }
        if (member.size > limits_.memberBytes) {
          report(shown + ": larger than " + std::to_string(limits_.memberBytes >> 20) + " MiB");
          continue;
        }
        if (member.packedSize >= 0 && member.size / limits_.ratio > std::max<int64_t>(member.packedSize, 1)) {
          report(shown + ": compression ratio beyond 1:" + std::to_string(limits_.ratio));
          continue;
        }
      }
      int at = 0;
      bool placed = true;
      for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        auto found = archive.nodes[at].children.find(parts[i]);
        if (found != archive.nodes[at].children.end()) {
          int existing = found->second;
          if (last) {
            if (member.directory && archive.nodes[existing].directory) {
              if (archive.nodes[existing].member < 0) archive.nodes[existing].member = static_cast<int>(m);
            } else {
              report(shown + ": a second member of this name");
              placed = false;
            }
            break;
          }
          if (!archive.nodes[existing].directory) {
            // A file of the name a later path takes as a directory.
            report(archive.shownPath + "!" + nodePath(archive, existing) +
                   ": a member of the name of a directory");
            archive.nodes[existing].directory = true;
            archive.nodes[existing].member = -1;
          }
          at = existing;
          continue;
        }
        Node node;
        node.name = parts[i];
        node.parent = at;
        node.directory = !last || member.directory;
        node.member = last ? static_cast<int>(m) : -1;
        int index = static_cast<int>(archive.nodes.size());
        archive.nodes.push_back(std::move(node));
        archive.nodes[at].children.emplace(parts[i], index);
        at = index;
      }
      (void)placed;
    }
  }

  int childNode(const OpenArchive& archive, int node, const std::string& name) const {
    if (node < 0 || static_cast<size_t>(node) >= archive.nodes.size()) return -1;
    const auto& children = archive.nodes[node].children;
    auto found = children.find(name);
    return found == children.end() ? -1 : found->second;
  }

  // Whether a file member is itself an archive, by the first bytes of its
  // content; beyond the nesting depth it stays a file.
  bool isNestedArchive(OpenArchive& archive, int child) {
    Node& node = archive.nodes[child];
    if (node.directory || node.member < 0) return false;
    if (node.nested == Node::Nested::unknown) {
      node.nested = Node::Nested::plain;
      const ArchiveMember& member = archive.reader->members()[node.member];
      if (member.size >= 22) {
        size_t reach = member.size >= static_cast<int64_t>(kIsoSniffBytes) ? kIsoSniffBytes : kSniffBytes;
        Extraction head = archive.reader->extract(static_cast<size_t>(node.member), reach);
        auto held = std::make_shared<HeldBytes>(std::move(head.bytes), nullptr);
        MemorySource source(held);
        node.format = sniffArchive(source);
        if (node.format != ArchiveFormat::none) {
          if (archive.depth < limits_.depth) {
            node.nested = Node::Nested::archive;
          } else {
            report(archive.shownPath + "!" + nodePath(archive, child) +
                   ": archive nested deeper than " + std::to_string(limits_.depth) +
                   " levels, listed as a file");
          }
        }
      }
    }
    return node.nested == Node::Nested::archive;
  }

  // A member's bytes, decompressed in memory within the limits; nullptr
  // when the memory at hand does not allow it. What could not be read is
  // reported, and the bytes that could are kept.
  std::shared_ptr<const HeldBytes> extractMember(OpenArchive& archive, int node) {
    int index = archive.nodes[node].member;
    const ArchiveMember& member = archive.reader->members()[index];
    const std::string shown = archive.shownPath + "!" + nodePath(archive, node);
    const int64_t want = std::min(member.size, limits_.memberBytes);
    if (!budget_->take(want)) {
      archive.failures[index] = "memory limit reached";
      report(shown + ": " + archive.failures[index]);
      return nullptr;
    }
    Extraction got = archive.reader->extract(static_cast<size_t>(index),
                                             static_cast<size_t>(limits_.memberBytes));
    budget_->give(want);
    if (!budget_->take(static_cast<int64_t>(got.bytes.size()))) {
      archive.failures[index] = "memory limit reached";
      report(shown + ": " + archive.failures[index]);
      return nullptr;
    }
    if (!got.failure.empty()) {
      archive.failures[index] = got.failure;
      report(shown + ": " + got.failure);
    }
    return std::make_shared<HeldBytes>(std::move(got.bytes), budget_);
  }

  std::unique_ptr<HostTree> base_;
  ArchiveReport report_;
  ArchiveLimits limits_;
  std::shared_ptr<MemoryBudget> budget_;
  std::unordered_map<std::string, uint64_t> ids_;
  std::unordered_set<std::string> reported_;
  std::deque<DirectoryFormats> formats_;
  std::deque<std::shared_ptr<OpenArchive>> recent_;
};

}  // namespace

std::unique_ptr<HostTree> makeArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report,
                                          ArchiveLimits limits) {
  return std::make_unique<ArchiveTree>(std::move(base), std::move(report), limits);
}

}  // namespace paksniff
