#include "platform/archive/archive_tree.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/archive/archive_ahead.h"
#include "platform/archive/archive_format.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/byte_source.h"
#include "platform/archive/member_index.h"
#include "platform/archive/payload.h"

namespace paksniff {
namespace {

// Directories inside archives have identities of their own, apart from any
// device of the host.
constexpr uint64_t kArchiveDevice = 0xA7C4'1FE5'0000'0000ULL;
// Archives kept open after the walk left them, for the next look.
constexpr size_t kRecentArchives = 4;
// Directories of the tree below whose files' formats are remembered.
constexpr size_t kRecentDirectories = 4;

// What a look at a file member's content told: whether it is an archive,
// and of which format.
struct NestedLook {
  enum class Nested : uint8_t { unknown, plain, archive };
  Nested nested = Nested::unknown;
  const ArchiveFormat* format = nullptr;
};

// What decoding everything inside one archive of the host may cost: bytes in
// proportion to the archive's size, for its members and the archives nested
// in it together.
struct WorkAccount {
  std::string shownPath;  // the archive of the host
  int64_t limit = 0;
  int64_t used = 0;
  bool spent = false;     // the limit was reached and said
};

// A member decoded and kept: its bytes as far as they could be had, and why
// not all of them (or why they are wrong).
struct KeptMember {
  std::shared_ptr<const HeldBytes> bytes;
  std::string failure;
};

// Why a member was not decoded at all.
const char kNotDecoded[] = "not read: the decoding limit was reached";

struct OpenArchive {
  std::string key;       // its identity in the tree
  std::string shownPath; // host path, '!' and member paths, for messages and --json
  // The archive's host path, then each member path that is an archive, down
  // to this one.
  std::vector<std::string> chain;
  std::shared_ptr<WorkAccount> work;
  std::unordered_map<int, KeptMember> kept;  // by member
  int depth = 1;
  int64_t mtime = 0;
  int64_t fileSize = 0;
  int64_t clusterBytes = 0;
  std::unique_ptr<ArchiveReader> reader;
  MemberIndex index;
  std::vector<NestedLook> looks;  // by node of the index
  std::unordered_map<int, std::string> failures;  // by member: why it read wrong
  std::string format;       // its name, for the records
  std::string openFailure;  // what its opening said was wrong
  bool limited = false;     // a limit kept a member from being read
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

const ArchiveDir& own(const HostDir& dir) { return ownDirectory<ArchiveDir>(dir); }

std::string nodePath(const OpenArchive& archive, int node) { return archive.index.path(node); }

class ArchiveTree : public HostTree {
 public:
  ArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report, ArchiveLimits limits,
              ArchiveSummaryReport summaries)
      : base_(std::move(base)),
        report_(std::move(report)),
        summaries_(std::move(summaries)),
        limits_(limits),
        budget_(std::make_shared<MemoryBudget>(limits.memoryBytes)) {
    if (limits.aheadThreads > 1) ahead_ = std::make_unique<AheadPool>(static_cast<size_t>(limits.aheadThreads), limits);
  }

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
    if (archive.index.nodes()[child].directory) {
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
      const size_t listed = names.size();
      for (size_t i = 0; i < listed; ++i) {
        if (names[i].kind != HostKind::file) continue;
        if (ahead_ && i >= openedUpTo_) openAhead(*at.base(), at.id(), names, i, listed);
        const FormatSeen look = lookAt(*at.base(), at.id(), names[i].name);
        if (look.format) {
          names[i].kind = HostKind::directory;
        } else if (look.payload.format) {
          HostName payload;
          payload.name = companionName(names[i].name);
          payload.kind = HostKind::directory;
          names.push_back(std::move(payload));
        }
      }
      opened_.clear();
      openedUpTo_ = 0;
      return true;
    }
    OpenArchive& archive = *at.archive();
    if (at.node() == 0) summarize(archive);
    for (const auto& [name, child] : archive.index.nodes()[at.node()].children) {
      bool directory = archive.index.nodes()[child].directory || isNestedArchive(archive, child);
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
      if (isCompanion(name)) {
        const std::string program = name.substr(0, name.size() - 1);
        std::optional<HostFacts> facts = base_->describe(*at.base(), program);
        if (!facts || facts->kind != HostKind::file || !hostFilePayload(*at.base(), at.id(), program).format) {
          return std::nullopt;
        }
        facts->kind = HostKind::directory;
        facts->id = idFor(hostArchiveKey(at.id(), name));
        return facts;
      }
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
    const MemberNode& node = archive.index.nodes()[child];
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
    if (child < 0 || archive.index.nodes()[child].directory) return nullptr;
    const ArchiveMember& member = archive.reader->members()[archive.index.nodes()[child].member];
    KeptMember got = extractMember(archive, child, Keep::handOver);
    if (!got.bytes) got.bytes = std::make_shared<HeldBytes>(std::vector<uint8_t>{}, nullptr);
    File::MemberState stated;
    stated.packedSize = member.packedSize;
    stated.method = member.method;
    stated.storedCheck = member.storedCheck;
    return std::make_unique<MemoryFile>(std::move(got.bytes), member.size, std::move(got.failure),
                                        std::move(stated));
  }

  // The tree below may read its own files ahead; members are decompressed
  // when opened.
  void expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                   const ReadAhead& readAhead) override {
    const ArchiveDir& at = own(*dir);
    if (at.base()) base_->expectFiles(at.baseShared(), std::move(files), readAhead);
  }
  // Of the subdirectories the walk will list, the archives of the tree
  // below are decoded ahead, in that order.
  void expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) override {
    const ArchiveDir& at = own(*dir);
    if (!at.base()) return;
    if (ahead_) {
      auto seen = std::find_if(formats_.begin(), formats_.end(),
                               [&](const DirectoryFormats& d) { return d.dir == at.id(); });
      for (const std::string& name : names) {
        if (seen == formats_.end()) break;
        auto look = seen->files.find(name);
        if (look == seen->files.end() || !look->second.format) continue;
        const std::string key = hostArchiveKey(at.id(), name);
        if (!aheadKeys_.insert(key).second) continue;
        hinted_.push_back({at.baseShared(), key, name, look->second});
      }
      refillAhead();
    }
    base_->expectListings(at.baseShared(), std::move(names));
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

  std::vector<std::string> containers(const HostDir& dir, std::string& within) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) return base_->containers(*at.base(), within);
    within = at.node() == 0 ? std::string() : nodePath(*at.archive(), at.node()) + "/";
    return at.archive()->chain;
  }

  std::string whyUnreadable(const HostDir& dir, const std::string& name) override {
    const ArchiveDir& at = own(dir);
    if (at.base()) return base_->whyUnreadable(*at.base(), name);
    OpenArchive& archive = *at.archive();
    int child = childNode(archive, at.node(), name);
    if (child < 0) return "No such member";
    auto found = archive.failures.find(archive.index.nodes()[child].member);
    return found == archive.failures.end() ? "Member changed while it was read" : found->second;
  }

 private:
  struct FormatSeen {
    int64_t size = 0;
    int64_t mtime = 0;
    const ArchiveFormat* format = nullptr;
    Payload payload;  // of a self-extractor: a program with an archive after it
  };
  // A reader opened by the look at a file's format.
  struct Pending {
    std::string key;
    int64_t size = 0;
    int64_t mtime = 0;
    std::unique_ptr<ArchiveReader> reader;
    std::string failure;
  };
  struct DirectoryFormats {
    HostId dir;
    std::unordered_map<std::string, FormatSeen> files;
  };
  // An archive of the tree below the walk will enter, not yet given to the
  // pool.
  struct Hinted {
    std::shared_ptr<HostDir> dir;
    std::string key;
    std::string name;
    FormatSeen look;
  };

  // Gives the pool the archives hinted, a window of them at a time (each
  // job holds its file and reader), while what is held ahead leaves room:
  // a job begun far ahead would take the room of those the run meets first.
  // The window lets the threads go on past an archive that takes long.
  void refillAhead() {
    const size_t window = 6 * static_cast<size_t>(limits_.aheadThreads) + 4;
    while (!hinted_.empty() && ahead_->outstanding() < window &&
           ahead_->budget()->used() < limits_.aheadBytes / 2) {
      Hinted next = std::move(hinted_.front());
      hinted_.pop_front();
      auto job = std::make_shared<AheadJob>();
      job->file = base_->openFile(*next.dir, next.name, next.name);
      if (!job->file) continue;
      job->key = next.key;
      job->shownPath = base_->hostPath(*next.dir) + next.name;
      job->size = next.look.size;
      job->mtime = next.look.mtime;
      job->format = next.look.format;
      ahead_->add(std::move(job));
    }
  }

  // What the pool decoded of the archive `key`, the reader with it, when it
  // is the file as it stands; nothing otherwise (the run opens it itself).
  std::shared_ptr<AheadJob> takeAhead(const std::string& key, const HostFacts& facts) {
    if (!ahead_ || !aheadKeys_.count(key)) return nullptr;
    std::shared_ptr<AheadJob> job = ahead_->take(key);
    aheadKeys_.erase(key);
    auto hinted = std::find_if(hinted_.begin(), hinted_.end(), [&](const Hinted& h) { return h.key == key; });
    if (hinted != hinted_.end()) {
      // Not given to the pool yet: the walk went past those before it.
      for (auto it = hinted_.begin(); it != hinted; ++it) aheadKeys_.erase(it->key);
      hinted_.erase(hinted_.begin(), hinted + 1);
    }
    refillAhead();
    if (!job || job->failed || !job->reader || job->size != facts.size || job->mtime != facts.mtime) {
      return nullptr;
    }
    return job;
  }

  void report(const std::string& where, const std::string& problem) {
    if (report_ && reported_.insert(where + '\n' + problem).second) report_(where, problem);
  }

  // What decoding may still cost inside `archive`.
  int64_t workLeft(const OpenArchive& archive) const {
    return std::min(archive.work->limit - archive.work->used, limits_.runBytes - runDecoded_);
  }

  void charge(OpenArchive& archive, int64_t bytes) {
    archive.work->used += bytes;
    runDecoded_ += bytes;
  }

  // Says once that a limit of the work stopped the decoding inside `archive`.
  void workSpent(OpenArchive& archive) {
    if (runDecoded_ >= limits_.runBytes) {
      if (!runSpent_) {
        runSpent_ = true;
        report(archive.work->shownPath, "decoding stopped: " + std::to_string(limits_.runBytes >> 20) +
                                            " MiB decoded in this run; members not read from here on "
                                            "are not classified, archives not opened are listed as files");
      }
      return;
    }
    archive.limited = true;
    if (archive.work->spent) return;
    archive.work->spent = true;
    report(archive.work->shownPath, "decoding stopped at " + std::to_string(limits_.ratio) +
                                        " times the archive's size; its members not read are not classified");
  }

  // At most `limit` bytes of a member, within what the work may still cost;
  // a member the work did not allow is failed with kNotDecoded.
  Extraction decode(OpenArchive& archive, int index, int64_t limit) {
    const int64_t stated = archive.reader->members()[index].size;
    const int64_t left = workLeft(archive);
    Extraction got;
    if (left <= 0) {
      workSpent(archive);
      got.failure = kNotDecoded;
      return got;
    }
    const int64_t cap = std::min(limit, left);
    got = archive.reader->extract(static_cast<size_t>(index), static_cast<size_t>(cap));
    const int64_t had = static_cast<int64_t>(got.bytes.size());
    charge(archive, had);
    if (cap < limit && had >= cap && had < stated) {
      workSpent(archive);
      got.bytes.clear();
      got.failure = kNotDecoded;
    }
    return got;
  }

  // Makes room in the memory budget by closing the archives kept for a
  // later look that nothing uses now; whether any was closed.
  bool freeMemory() {
    for (auto it = recent_.begin(); it != recent_.end(); ++it) {
      if (it->use_count() == 1) {
        recent_.erase(it);
        return true;
      }
    }
    return false;
  }

  bool takeMemory(int64_t bytes) {
    while (!budget_->take(bytes)) {
      if (!freeMemory()) return false;
    }
    return true;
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
  const ArchiveFormat* hostFileFormat(const HostDir& dir, HostId id, const std::string& name) {
    return lookAt(dir, id, name).format;
  }

  // The payload of a self-extractor of the tree below.
  Payload hostFilePayload(const HostDir& dir, HostId id, const std::string& name) {
    return lookAt(dir, id, name).payload;
  }

  // What a file of the tree below is, from its content: an archive, a
  // program carrying one, or neither.
  FormatSeen lookAt(const HostDir& dir, HostId id, const std::string& name) {
    std::optional<HostFacts> facts = base_->describe(dir, name);
    if (!facts || facts->kind != HostKind::file) return {};
    DirectoryFormats* seen = &formatsOf(id);
    auto known = seen->files.find(name);
    if (known != seen->files.end() && known->second.size == facts->size &&
        known->second.mtime == facts->mtime) {
      return known->second;
    }
    const ArchiveFormat* format = nullptr;
    Payload payload;
    // The smallest archive (an empty ZIP) has 22 bytes. Once the run has
    // decoded all it may, archives are files.
    if (facts->size >= 22 && runDecoded_ < limits_.runBytes) {
      // The file as the pool's look at the listing found it, or opened now.
      std::shared_ptr<FileSource> source;
      Opened* early = nullptr;
      auto opened = opened_.find(name);
      if (opened != opened_.end() && opened->second.size == facts->size && opened->second.mtime == facts->mtime) {
        early = &opened->second;
        format = early->format;
        source = early->source;
      } else if (std::unique_ptr<File> file = base_->openFile(dir, name, name)) {
        source = std::make_shared<FileSource>(std::move(file), facts->size);
        format = sniffArchive(*source);
      }
      // An archive that cannot be read at all is the file it is; one that
      // can is kept open for the walk that will enter it.
      if (format) {
        Pending pending;
        pending.key = hostArchiveKey(id, name);
        pending.size = facts->size;
        pending.mtime = facts->mtime;
        if (early) {
          pending.reader = std::move(early->reader);
          pending.failure = std::move(early->failure);
        } else {
          pending.reader = format->open(std::move(source), pending.failure);
        }
        if (!pending.reader) {
          report(base_->hostPath(dir) + name, pending.failure);
          format = nullptr;
        } else {
          keepPending(std::move(pending));
        }
      } else if (source && (payload = findPayload(*source)).format) {
        // A self-extractor stays the program it is; its payload is a
        // directory of the same name beside it.
        Pending pending;
        pending.key = hostArchiveKey(id, companionName(name));
        pending.size = facts->size;
        pending.mtime = facts->mtime;
        pending.reader = payload.format->open(std::make_shared<OffsetSource>(source, payload.offset),
                                              pending.failure);
        if (!pending.reader) {
          if (payload.sure) report(base_->hostPath(dir) + name, "self-extractor's payload: " + pending.failure);
          payload = Payload{};
        } else {
          keepPending(std::move(pending));
        }
      }
      if (opened != opened_.end()) opened_.erase(opened);
    }
    FormatSeen& look = seen->files[name];
    look = {facts->size, facts->mtime, format, payload};
    return look;
  }

  // An archive of a listing opened by the pool, for its look.
  struct Opened {
    int64_t size = 0;
    int64_t mtime = 0;
    const ArchiveFormat* format = nullptr;  // of an archive; none for any other file
    std::shared_ptr<FileSource> source;     // of any other file, for the look's next steps
    std::unique_ptr<ArchiveReader> reader;
    std::string failure;
    bool failed = false;  // the opening met an error of the host: the look opens it again
  };
  // Files of a listing the look opens side by side, a window at a time.
  static constexpr size_t kOpenedAtOnce = 64;

  // The files of the listing from `from` on, a window of them, opened here,
  // then their formats told as the look does it and the readers of the
  // archives among them opened by the pool and this thread together. The
  // looks then take them, in order, and say what they say; a file that
  // fails here is looked at as if it had not been.
  void openAhead(const HostDir& dir, HostId id, const std::vector<HostName>& names, size_t from,
                 size_t listed) {
    opened_.clear();
    size_t i = from;
    for (size_t files = 0; i < listed && files < kOpenedAtOnce; ++i) {
      if (names[i].kind != HostKind::file) continue;
      ++files;
      const std::string& name = names[i].name;
      auto seen = std::find_if(formats_.begin(), formats_.end(),
                               [&](const DirectoryFormats& d) { return d.dir == id; });
      std::optional<HostFacts> facts = base_->describe(dir, name);
      if (!facts || facts->kind != HostKind::file || facts->size < 22) continue;
      if (seen != formats_.end()) {
        auto known = seen->files.find(name);
        if (known != seen->files.end() && known->second.size == facts->size &&
            known->second.mtime == facts->mtime) {
          continue;
        }
      }
      try {
        std::unique_ptr<File> file = base_->openFile(dir, name, name);
        if (!file) continue;
        Opened open;
        open.size = facts->size;
        open.mtime = facts->mtime;
        open.source = std::make_shared<FileSource>(std::move(file), facts->size);
        opened_.emplace(name, std::move(open));
      } catch (const ProcessExit&) {
        continue;
      }
    }
    openedUpTo_ = i;
    std::vector<Opened*> work;
    for (auto& [name, open] : opened_) work.push_back(&open);
    std::vector<std::function<void()>> tasks;
    for (Opened* open : work) {
      tasks.emplace_back([open] {
        try {
          // A compressed stream's test decodes its first block.
          open->format = sniffArchive(*open->source);
          if (open->format) open->reader = open->format->open(std::move(open->source), open->failure);
        } catch (...) {
          open->reader.reset();
          open->failed = true;
        }
      });
    }
    ahead_->runAll(tasks);
    for (auto it = opened_.begin(); it != opened_.end();) {
      it = it->second.failed ? opened_.erase(it) : std::next(it);
    }
  }

  // The formats remembered of a directory's files, made room for when it
  // has none.
  DirectoryFormats& formatsOf(HostId id) {
    auto seen = std::find_if(formats_.begin(), formats_.end(),
                             [&](const DirectoryFormats& d) { return d.dir == id; });
    if (seen != formats_.end()) return *seen;
    if (formats_.size() >= kRecentDirectories) formats_.pop_front();
    formats_.push_back({id, {}});
    return formats_.back();
  }

  void keepPending(Pending pending) {
    if (pending_.size() >= kRecentArchives) pending_.pop_front();
    pending_.push_back(std::move(pending));
  }

  // The name a self-extractor's payload has in listings of the tree below:
  // the program's with the separator after it, which no host name has (the
  // DOS drive names it as the program).
  static std::string companionName(const std::string& name) { return name + "/"; }
  static bool isCompanion(const std::string& name) { return !name.empty() && name.back() == '/'; }

  // The reader a look at a file's format opened, for the archive's opening.
  std::unique_ptr<ArchiveReader> takePending(const std::string& key, const HostFacts& facts,
                                             std::string& failure) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->key != key) continue;
      std::unique_ptr<ArchiveReader> reader;
      if (it->size == facts.size && it->mtime == facts.mtime) {
        reader = std::move(it->reader);
        failure = std::move(it->failure);
      }
      pending_.erase(it);
      return reader;
    }
    return nullptr;
  }

  bool hostFileIsArchive(const HostDir& dir, HostId id, const std::string& name) {
    return hostFileFormat(dir, id, name) != nullptr;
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
    // A self-extractor's payload is opened under the companion name.
    const bool payload = isCompanion(name);
    const std::string fileName = payload ? name.substr(0, name.size() - 1) : name;
    std::optional<HostFacts> facts = base_->describe(dir, fileName);
    if (!facts || facts->kind != HostKind::file) return nullptr;
    HostId dirId = base_->idOf(dir);
    const std::string key = hostArchiveKey(dirId, name);
    if (std::shared_ptr<OpenArchive> known = recent(key)) {
      if (known->fileSize == facts->size && known->mtime == facts->mtime) return known;
    }
    // An archive decoded ahead whose look is no longer remembered: the
    // look would find again what the pool's reader was opened for.
    std::shared_ptr<AheadJob> job;
    if (!payload && ahead_ && runDecoded_ < limits_.runBytes) {
      DirectoryFormats& formats = formatsOf(dirId);
      auto known = formats.files.find(fileName);
      if (known == formats.files.end() || known->second.size != facts->size ||
          known->second.mtime != facts->mtime) {
        job = takeAhead(key, *facts);
        if (job) formats.files[fileName] = {facts->size, facts->mtime, job->format, Payload{}};
      }
    }
    const FormatSeen look = job ? FormatSeen{facts->size, facts->mtime, job->format, Payload{}}
                                : lookAt(dir, dirId, fileName);
    const ArchiveFormat* format = payload ? look.payload.format : look.format;
    if (!format) return nullptr;
    std::string failure;
    std::unique_ptr<ArchiveReader> reader = takePending(key, *facts, failure);
    if (!payload) {
      // Decoded ahead: the pool's reader, with what it decoded.
      if (!job) job = takeAhead(key, *facts);
      if (job) {
        reader = std::move(job->reader);
        failure = std::move(job->failure);
      }
    }
    std::unique_ptr<File> file;
    if (!reader) {
      file = base_->openFile(dir, fileName, fileName);
      if (!file) return nullptr;
    }
    auto archive = std::make_shared<OpenArchive>();
    archive->key = key;
    archive->shownPath = base_->hostPath(dir) + fileName;
    archive->chain = {archive->shownPath};
    archive->work = std::make_shared<WorkAccount>();
    archive->work->shownPath = archive->shownPath;
    archive->work->limit = archiveWorkLimit(facts->size, limits_);
    archive->mtime = facts->mtime;
    archive->fileSize = facts->size;
    archive->clusterBytes = base_->clusterBytes(dir);
    if (!reader) {
      std::shared_ptr<ByteSource> source = std::make_shared<FileSource>(std::move(file), facts->size);
      if (payload) source = std::make_shared<OffsetSource>(std::move(source), look.payload.offset);
      reader = format->open(std::move(source), failure);
    }
    archive->format = std::string(format->name);
    if (!readArchive(*archive, std::move(reader), failure)) return nullptr;
    remember(archive);
    return archive;
  }

  std::shared_ptr<OpenArchive> openNestedArchive(OpenArchive& outer, int node) {
    const std::string path = nodePath(outer, node);
    const std::string key = outer.key + "!" + path;
    if (std::shared_ptr<OpenArchive> known = recent(key)) return known;
    KeptMember got = extractMember(outer, node, Keep::handOver);
    // A nested archive is read from what could be had of it: what it lacks
    // is named when it is read.
    if (!got.bytes || got.bytes->bytes().empty()) return nullptr;
    std::shared_ptr<const HeldBytes> held = std::move(got.bytes);
    auto archive = std::make_shared<OpenArchive>();
    archive->key = key;
    archive->shownPath = outer.shownPath + "!" + path;
    archive->chain = outer.chain;
    archive->chain.push_back(path);
    archive->work = outer.work;
    archive->depth = outer.depth + 1;
    archive->mtime = outer.reader->members()[outer.index.nodes()[node].member].mtime;
    archive->fileSize = static_cast<int64_t>(held->bytes().size());
    archive->clusterBytes = outer.clusterBytes;
    std::string failure;
    std::unique_ptr<ArchiveReader> reader =
        outer.looks[node].format->open(std::make_shared<MemorySource>(held), failure);
    archive->format = std::string(outer.looks[node].format->name);
    if (!readArchive(*archive, std::move(reader), failure)) return nullptr;
    remember(archive);
    return archive;
  }

  // An archive with the reader opened over it, and what the opening said.
  bool readArchive(OpenArchive& archive, std::unique_ptr<ArchiveReader> reader,
                   const std::string& failure) {
    archive.reader = std::move(reader);
    if (!archive.reader) {
      report(archive.shownPath, failure);
      return false;
    }
    if (!failure.empty()) report(archive.shownPath, failure);
    archive.reader->containedIn(archive.chain.back(), archive.mtime);
    archive.openFailure = failure;
    if (!archive.reader->formatName().empty()) archive.format = archive.reader->formatName();
    buildNodes(archive);
    if (archive.reader->streamed()) decodeWhole(archive);
    return true;
  }

  // A stream or solid archive, each member of which would cost a pass from
  // its start: every file member decoded in one pass, and kept as far as
  // memory allows (a member not kept is decoded again when opened).
  void decodeWhole(OpenArchive& archive) {
    const std::vector<ArchiveMember>& members = archive.reader->members();
    std::vector<bool> wanted(members.size(), false);
    bool any = false;
    for (const MemberNode& node : archive.index.nodes()) {
      if (!node.directory && node.member >= 0) wanted[static_cast<size_t>(node.member)] = any = true;
    }
    if (!any) return;
    if (workLeft(archive) <= 0) {
      workSpent(archive);
      return;
    }
    const int64_t limit = std::min(limits_.memberBytes, workLeft(archive));
    archive.reader->extractAll(wanted, static_cast<size_t>(limit), [&](size_t index, Extraction&& got) {
      const int64_t had = static_cast<int64_t>(got.bytes.size());
      charge(archive, had);
      const int64_t left = workLeft(archive);
      const bool stopped = limit < limits_.memberBytes && had >= limit && had < members[index].size;
      if (stopped) {
        workSpent(archive);
        return false;
      }
      if (takeMemory(had)) {
        KeptMember& kept = archive.kept[static_cast<int>(index)];
        kept.bytes = std::make_shared<HeldBytes>(std::move(got.bytes), budget_);
        kept.failure = std::move(got.failure);
        if (!kept.failure.empty()) {
          report(archive.shownPath + "!" + members[index].path, kept.failure);
        }
      }
      if (left <= 0) {
        workSpent(archive);
        return false;
      }
      return true;
    });
  }

  // Tells once of an archive the walk enters: what it holds, and what kept
  // any of it from being read.
  void summarize(OpenArchive& archive) {
    if (!summaries_ || !summarized_.insert(archive.key).second) return;
    ArchiveSummary summary;
    summary.hostPath = archive.shownPath;
    summary.containers = archive.chain;
    summary.format = archive.format;
    bool damaged = !archive.openFailure.empty(), encrypted = false, methodNotRead = false;
    std::set<std::string> methods;
    for (const ArchiveMember& member : archive.reader->members()) {
      ++summary.members;
      if (member.directory) continue;
      const std::string ext = member.path.size() >= 4 ? member.path.substr(member.path.size() - 4) : "";
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (upper == ".COM" || upper == ".EXE") ++summary.programs;
      if (!member.method.empty()) methods.insert(member.method);
      if (member.unreadable == "encrypted") encrypted = true;
      if (member.unreadable.rfind("compression method", 0) == 0) methodNotRead = true;
      if (member.unreadable == kSharedData) damaged = true;
    }
    for (const auto& [index, kept] : archive.kept) {
      if (!kept.failure.empty() && kept.failure != kNotDecoded) damaged = true;
    }
    summary.methods.assign(methods.begin(), methods.end());
    summary.state = archive.limited ? "limit_reached"
                    : damaged       ? "damaged"
                    : encrypted     ? "encrypted"
                    : methodNotRead ? "method_not_read"
                                    : "read";
    summaries_(summary);
  }

  void buildNodes(OpenArchive& archive) {
    IndexPlan plan = planIndex(archive.reader->members(), archive.shownPath, limits_);
    archive.index = std::move(plan.index);
    for (const auto& [where, problem] : plan.reports) report(where, problem);
    if (plan.limited) archive.limited = true;
    archive.looks.assign(archive.index.nodes().size(), NestedLook{});
  }

  int childNode(const OpenArchive& archive, int node, const std::string& name) const {
    return archive.index.child(node, name);
  }

  // Whether a file member is itself an archive, by its content, looked at
  // as a file of the host is: the first bytes, and the whole member where
  // they say a compressed stream may hold a tar. Beyond the nesting depth it
  // stays a file.
  bool isNestedArchive(OpenArchive& archive, int child) {
    const MemberNode& entry = archive.index.nodes()[child];
    NestedLook& node = archive.looks[child];
    if (entry.directory || entry.member < 0) return false;
    if (node.nested == NestedLook::Nested::unknown) {
      node.nested = NestedLook::Nested::plain;
      const ArchiveMember& member = archive.reader->members()[entry.member];
      if (member.size >= 22) {
        auto source = std::make_shared<MemberSource>(*this, archive, child);
        node.format = sniffArchive(*source);
        if (node.format && archive.depth < limits_.depth) {
          // As at the top: an archive that cannot be read at all is a file.
          std::string failure;
          if (!node.format->open(source, failure)) {
            report(archive.shownPath + "!" + nodePath(archive, child), failure);
            node.format = nullptr;
          }
        }
        if (node.format) {
          if (archive.depth < limits_.depth) {
            node.nested = NestedLook::Nested::archive;
          } else {
            report(archive.shownPath + "!" + nodePath(archive, child),
                   "archive nested deeper than " + std::to_string(limits_.depth) +
                       " levels, listed as a file");
          }
        }
      }
    }
    return node.nested == NestedLook::Nested::archive;
  }

  // A member's bytes for a look at its format: its head decoded at once,
  // the whole member (kept for its opening) when a read goes past it.
  class MemberSource : public ByteSource {
   public:
    MemberSource(ArchiveTree& tree, OpenArchive& archive, int node)
        : tree_(tree), archive_(archive), node_(node) {
      const int index = archive.index.nodes()[node].member;
      size_ = std::max<int64_t>(archive.reader->members()[index].size, 0);
      auto kept = archive.kept.find(index);
      if (kept != archive.kept.end()) {
        whole_ = kept->second.bytes;
        return;
      }
      const int64_t reach = size_ >= static_cast<int64_t>(kIsoSniffBytes) ? kIsoSniffBytes : kSniffBytes;
      Extraction got = tree.decode(archive, index, reach);
      head_ = std::move(got.bytes);
    }
    int64_t size() const override { return size_; }
    int64_t readAt(int64_t offset, uint8_t* out, size_t count) override {
      if (offset < 0) return -1;
      if (!whole_ && !fetched_ && static_cast<uint64_t>(offset) + count > head_.size() &&
          static_cast<int64_t>(head_.size()) < size_) {
        fetched_ = true;
        whole_ = tree_.extractMember(archive_, node_, Keep::keep).bytes;
      }
      std::span<const uint8_t> bytes = whole_ ? whole_->bytes() : std::span<const uint8_t>(head_);
      if (static_cast<uint64_t>(offset) >= bytes.size()) return 0;
      const size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
      std::memcpy(out, bytes.data() + offset, n);
      return static_cast<int64_t>(n);
    }

   private:
    ArchiveTree& tree_;
    OpenArchive& archive_;
    int node_;
    int64_t size_ = 0;
    std::vector<uint8_t> head_;
    std::shared_ptr<const HeldBytes> whole_;
    bool fetched_ = false;
  };

  // Whether a member's bytes stay kept by the archive after they are had:
  // for the opening that follows a look at them, or handed over to the
  // opening, which holds them from now on.
  enum class Keep { keep, handOver };

  // A member's bytes, decompressed in memory within the limits; no bytes
  // when the memory at hand does not allow them. What could not be read is
  // reported, and the bytes that could are kept.
  KeptMember extractMember(OpenArchive& archive, int node, Keep keep) {
    const int index = archive.index.nodes()[node].member;
    if (auto kept = archive.kept.find(index); kept != archive.kept.end() && kept->second.bytes) {
      KeptMember found = kept->second;
      if (keep == Keep::handOver) archive.kept.erase(kept);
      return found;
    }
    const ArchiveMember& member = archive.reader->members()[index];
    const std::string shown = archive.shownPath + "!" + nodePath(archive, node);
    KeptMember result;
    // What the decoder may need at once, before it is known what it gives.
    const int64_t want = std::min(member.size, limits_.memberBytes);
    if (!takeMemory(want)) {
      result.failure = archive.failures[index] = "memory limit reached";
      report(shown, result.failure);
      return result;
    }
    Extraction got = decode(archive, index, limits_.memberBytes);
    budget_->give(want);
    if (!takeMemory(static_cast<int64_t>(got.bytes.size()))) {
      result.failure = archive.failures[index] = "memory limit reached";
      report(shown, result.failure);
      return result;
    }
    if (!got.failure.empty()) {
      archive.failures[index] = got.failure;
      if (got.failure != kNotDecoded) report(shown, got.failure);
    }
    result.bytes = std::make_shared<HeldBytes>(std::move(got.bytes), budget_);
    result.failure = std::move(got.failure);
    if (keep == Keep::keep) archive.kept[index] = result;
    return result;
  }

  std::unique_ptr<HostTree> base_;
  ArchiveReport report_;
  ArchiveSummaryReport summaries_;
  std::unordered_set<std::string> summarized_;  // archives told of, by key
  ArchiveLimits limits_;
  std::shared_ptr<MemoryBudget> budget_;
  std::unordered_map<std::string, uint64_t> ids_;
  std::unordered_set<std::string> reported_;
  std::deque<DirectoryFormats> formats_;
  std::deque<std::shared_ptr<OpenArchive>> recent_;
  std::deque<Pending> pending_;
  int64_t runDecoded_ = 0;
  bool runSpent_ = false;
  // Decoding ahead (with threads): the archives hinted and not yet given
  // to the pool, the keys of those hinted or given, and the pool, which
  // goes first.
  std::deque<Hinted> hinted_;
  std::unordered_map<std::string, Opened> opened_;  // by name, in the listing being looked at
  size_t openedUpTo_ = 0;                          // the listing's first file not yet opened
  std::unordered_set<std::string> aheadKeys_;
  std::unique_ptr<AheadPool> ahead_;
};

}  // namespace

std::unique_ptr<HostTree> makeArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report,
                                          ArchiveLimits limits, ArchiveSummaryReport summaries) {
  return std::make_unique<ArchiveTree>(std::move(base), std::move(report), limits, std::move(summaries));
}

}  // namespace paksniff
