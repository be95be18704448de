// One host directory as the directory search sees it: its entries read once,
// each with its DOS name, attribute byte, size and FAT stamp, in host byte
// order; only what a walk can safely report (regular files, links to them,
// directories that do not loop back).
#pragma once

#include <cstdint>
#include <deque>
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

struct HostEntry {
  std::string hostName;  // as the host holds it (for "." and "..", the DOS name)
  std::string dosName;   // upper case, at most 12 characters
  uint8_t attr = 0;
  int64_t size = 0;
  uint32_t time = 0;     // packed FAT stamp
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
  ~HostDirectory();
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  // Open on the directory for as long as this object lives.
  int fd() const { return fd_; }
  HostDirId id() const { return id_; }
  // Whether the entries could be read (a directory that may be entered but
  // not read still resolves names typed in full).
  bool listed() const { return listed_; }
  // "." and ".." first (not in the root), then the rest in host byte order.
  const std::vector<HostEntry>& entries() const { return entries_; }

  // The entry whose DOS name is `upperName` (upper-cased by code page 437).
  const HostEntry* findDos(std::string_view upperName) const;
  // The entry with this host name.
  const HostEntry* findHost(std::string_view hostName) const;

 private:
  HostDirectory(int fd, HostDirId id, bool isRoot);
  void readEntries(std::vector<HostDirId> ancestors);
  // Looks a name up directly on the host, for a directory that is not listed.
  const HostEntry* probe(const std::string& hostName) const;

  int fd_;
  HostDirId id_;
  bool isRoot_;
  bool listed_ = false;
  size_t firstNamed_ = 0;  // index of the first entry after "." and ".."
  std::vector<HostEntry> entries_;
  std::unordered_map<std::string, size_t> byDosName_;
  std::vector<HostDirId> loopIds_;  // the ancestors and the directory itself
  mutable std::deque<HostEntry> probed_;
};

}  // namespace paksniff
