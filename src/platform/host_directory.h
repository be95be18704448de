// One host directory as the directory search sees it: its entries read once,
// each with its DOS name, attribute byte, size and FAT stamp, in host byte
// order; only what a walk can safely report (regular files, links to them,
// directories that do not loop back). A regular file is looked at (stat) only
// when a search reports it or a path names it, and then once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace paksniff {

// A directory's identity on the host: device and inode.
struct HostDirId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const HostDirId&) const = default;
};

struct HostDirIdHash {
  size_t operator()(const HostDirId& id) const {
    return std::hash<uint64_t>()(id.inode * 31 + id.device);
  }
};

struct HostEntry {
  // How much of the entry is known. A pending entry has its names and its
  // kind (file or directory) and so its attribute byte but for the
  // read-only bit; size, time and that bit come with its stat. A gone entry
  // turned out, at that stat, to be nothing the search reports: it keeps
  // its DOS name, so the other names never depend on when it was looked at.
  enum class Detail : uint8_t { known, pending, gone };

  std::string hostName;  // as the host holds it (for "." and "..", the DOS name)
  std::string dosName;   // upper case, at most 12 characters
  uint8_t attr = 0;
  Detail detail = Detail::known;
  int64_t size = 0;
  uint32_t time = 0;     // packed FAT stamp
  HostDirId id;          // of a directory other than "." and ".."
  bool isDirectory() const;
  bool isDotEntry() const { return dosName == "." || dosName == ".."; }
};

class HostDirectory {
 public:
  // The host root, or the reported subdirectory `entry` of `parent`; nullptr
  // when it cannot be opened. `ancestors` are the ids of the directories
  // above it (the root first): a subdirectory with one of those ids, or its
  // own, is a loop and not reported.
  static std::shared_ptr<HostDirectory> openRoot();
  static std::shared_ptr<HostDirectory> openChild(const HostDirectory& parent,
                                                  const HostEntry& entry,
                                                  std::vector<HostDirId> ancestors);
  // The subdirectory `entry` of `parent` opened to pass through on the way
  // to a directory below it: its entries are `subdirectories`, kept from
  // an earlier listing of the same directory under the same ancestors, and
  // it is not read again (unless it is no longer that directory). Such a
  // passage has only part of its entries until it is listed in full.
  static std::shared_ptr<HostDirectory> openPassage(const HostDirectory& parent,
                                                    const HostEntry& entry,
                                                    std::vector<HostDirId> ancestors,
                                                    const std::vector<HostEntry>& subdirectories);
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  // Open on the directory for as long as this object lives.
  int fd() const { return fd_; }
  HostDirId id() const { return id_; }
  // Whether the entries could be read (a directory that may be entered but
  // not read still resolves names typed in full).
  bool listed() const { return listed_; }
  // Whether this is a passage holding only its subdirectories.
  bool partial() const { return partial_; }
  // Reads the entries of a passage, which then is an ordinary listing.
  void listInFull();
  // The reported subdirectories of a listing read in full ("." and ".."
  // left out), complete: what a passage through it needs.
  std::vector<HostEntry> subdirectories() const;
  // The ids of its ancestors (the root first) and its own.
  const std::vector<HostDirId>& loopIds() const { return loopIds_; }
  // The entries: "." and ".." first (not in the root), then the rest in
  // host byte order. `listedAt` gives an entry as the listing knows it
  // (names, kind, attributes but for the read-only bit of a pending file);
  // `reportedAt` gives it complete, looked at on the host if need be, or
  // nullptr when it is not reported after all.
  size_t count() const { return entries_.size(); }
  const HostEntry& listedAt(size_t index) const { return entries_[index]; }
  const HostEntry* reportedAt(size_t index) const;

  // The reported entry whose DOS name is `upperName` (upper-cased by code
  // page 437), complete.
  const HostEntry* findDos(std::string_view upperName) const;
  // The same entry as the listing knows it, not looked at on the host: a
  // pending file stays pending (an open needs only its host name).
  const HostEntry* findDosListed(std::string_view upperName) const;
  // An entry of this listing made complete, or nullptr when it is not
  // reported after all.
  const HostEntry* completed(const HostEntry* entry) const;
  // The reported entry with this host name, complete.
  const HostEntry* findHost(std::string_view hostName) const;

 private:
  HostDirectory(int fd, HostDirId id, bool isRoot);
  // The subdirectory `entry` of `parent`, opened but not read.
  static std::shared_ptr<HostDirectory> openSubdirectory(const HostDirectory& parent,
                                                         const HostEntry& entry);
  void readEntries(std::vector<HostDirId> ancestors);
  // Fills in size, time and read-only bit of a pending entry, or marks it gone.
  void complete(HostEntry& entry) const;
  // Looks a name up directly on the host, for a directory that is not listed.
  const HostEntry* probe(const std::string& hostName) const;

  int fd_;
  HostDirId id_;
  bool isRoot_;
  bool listed_ = false;
  bool partial_ = false;
  size_t firstNamed_ = 0;  // index of the first entry after "." and ".."
  // Mutable for the details a search fills in as it reports an entry.
  mutable std::vector<HostEntry> entries_;
  std::unordered_map<std::string, size_t> byDosName_;
  std::vector<HostDirId> loopIds_;  // the ancestors and the directory itself
  mutable std::deque<HostEntry> probed_;
};

}  // namespace paksniff
