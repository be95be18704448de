// Drive C: over a host tree: every entry the directory search reports gets
// a DOS name and an attribute byte, and DOS paths are resolved component by
// component from the root.
//
// One cache, one rule: the drive holds the directory last asked for, its
// open path from the root and its listing; asking for another directory
// replaces them (a search keeps the listing it reads alive until it ends).
// Memory is bounded by the largest directory, not by the tree.
//
// One binding rule, which the cache never decides: the DOS name a
// subdirectory was given stays bound to that host directory for the rest of
// the run. A path found by a subdirectory scan still leads to the same
// directory when the walk gets there, whatever was listed in between; a
// passage through a directory already listed needs no new listing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff {

struct DosEntry {
  // How much of the entry is known. A pending entry has its names and its
  // kind (file or directory) and so its attribute byte but for the
  // read-only bit; size, time and that bit come when it is looked at. A gone
  // entry turned out then to be nothing the search reports: it keeps its
  // DOS name, so the other names never depend on when it was looked at.
  enum class Detail : uint8_t { known, pending, gone };

  std::string hostName;  // as the host holds it (for "." and "..", the DOS name)
  std::string dosName;   // upper case, at most 12 characters
  uint8_t attr = 0;
  Detail detail = Detail::known;
  int64_t size = 0;
  uint32_t time = 0;   // packed FAT stamp
  int64_t mtime = 0;   // the host's modification time it was packed from
  HostId id;           // of a directory other than "." and ".."

  bool isDirectory() const;
  bool isDotEntry() const { return dosName == "." || dosName == ".."; }
};

// One directory as the directory search sees it: "." and ".." first (not in
// the root), then the reported entries in host byte order, each with its
// DOS name.
class DosListing {
 public:
  HostDir& dir() const { return *dir_; }
  const std::shared_ptr<HostDir>& dirHandle() const { return dir_; }
  // Whether the entries could be read. One that may be entered but not read
  // still resolves names typed in full.
  bool readable() const { return readable_; }
  // The host's reason when it is not readable.
  const std::string& failure() const { return failure_; }

  size_t count() const { return entries_.size(); }
  // An entry as the listing knows it (a pending file stays pending).
  const DosEntry& listedAt(size_t index) const { return entries_[index]; }
  // The entry complete, looked at on the host if need be; nullptr when it
  // is not reported after all.
  const DosEntry* reportedAt(size_t index) const;
  // The entry whose DOS name is `upperName` (upper-cased by code page 437),
  // as the listing knows it; an open needs no more than its host name.
  const DosEntry* findDosListed(std::string_view upperName) const;
  // An entry of this listing made complete, or nullptr.
  const DosEntry* completed(const DosEntry* entry) const;
  // The reported entry with this host name, complete.
  const DosEntry* findHost(std::string_view hostName) const;
  // Completes the pending entries from `index` on that match `pattern` and
  // have none of the attribute bits `excluded`, looked at all together.
  void completeFrom(size_t index, std::string_view pattern, uint8_t excluded) const;

 private:
  friend class DosDrive;
  DosListing(HostTree& tree, std::shared_ptr<HostDir> dir) : tree_(tree), dir_(std::move(dir)) {}
  void complete(DosEntry& entry) const;
  void complete(DosEntry& entry, const std::optional<HostFacts>& facts) const;
  // Looks a name up directly on the host, for a directory that cannot be read.
  const DosEntry* probe(const std::string& hostName) const;

  HostTree& tree_;
  std::shared_ptr<HostDir> dir_;
  std::vector<HostId> loopIds_;  // the ancestors and the directory itself
  bool readable_ = false;
  std::string failure_;
  size_t firstNamed_ = 0;  // index of the first entry after "." and ".."
  // Mutable for the details filled in as entries are reported.
  mutable std::vector<DosEntry> entries_;
  std::unordered_map<std::string, size_t> byDosName_;
  mutable std::deque<DosEntry> probed_;
};

// What a directory search reports: everything in full, or only what a
// caller that reads names and attributes needs (size, time and the read-only
// bit of a file not yet looked at are then left 0, and it is not looked at).
enum class SearchKind { full, names };

class DosDrive {
 public:
  explicit DosDrive(HostTree& tree) : tree_(tree) {}
  DosDrive(const DosDrive&) = delete;
  DosDrive& operator=(const DosDrive&) = delete;

  HostTree& tree() { return tree_; }

  // A search of an expanded DOS path pattern ("C:\GAMES\*.EXE") with an
  // attribute mask: ordinary files always match; hidden, system and
  // directory entries when their bit is in the mask. A search of another
  // drive, or of a directory that is not there, finds nothing.
  std::unique_ptr<DirSearch> search(std::string_view expandedPattern, uint8_t attrMask,
                                    SearchKind kind);

  // The entry an expanded DOS path names, with the listing that holds it;
  // "C:\GAMES\" names the directory GAMES. Both null when it names none.
  struct Found {
    std::shared_ptr<const DosListing> listing;
    const DosEntry* entry = nullptr;
  };
  Found locate(std::string_view expandedPath);

  // The listing of the directory named by `components` (DOS names below the
  // root); nullptr when one of them names no reported directory.
  std::shared_ptr<const DosListing> directory(const std::vector<std::string>& components);
  // The deepest directory along `components` that exists (the root at
  // least, unless even that cannot be opened).
  std::shared_ptr<const DosListing> nearestDirectory(const std::vector<std::string>& components);

  // The DOS names of the components of an absolute, resolved host path:
  // each as the directory search reports it, or, from the first that it
  // does not report (a loop, a directory that cannot be read), by the
  // naming rules alone.
  std::vector<std::string> dosNamesOf(const std::vector<std::string>& hostComponents);

 private:
  struct Place {
    std::string key;  // the DOS name of the directory in its parent
    std::shared_ptr<HostDir> dir;
    HostId id;
  };
  struct Binding {
    std::string hostName;
    HostId id;
  };
  using Bindings = std::unordered_map<std::string, Binding>;  // by DOS name

  Found locateAnew(std::string_view expandedPath);
  // Opens the path as far as `components` lead; the depth reached.
  size_t walk(const std::vector<std::string>& components);
  // The listing of path_[depth], from the cache or read now.
  std::shared_ptr<const DosListing> listingAt(size_t depth);
  std::shared_ptr<DosListing> readListing(size_t depth);
  // The host directory a DOS name names in path_[depth].
  std::optional<Binding> childOf(size_t depth, const std::string& key);
  std::string keyOf(size_t depth) const;

  HostTree& tree_;
  std::vector<Place> path_;  // path_[0] is the root
  std::shared_ptr<DosListing> current_;
  // The last path located, while its listing is the current one: the open
  // of a file and the look at its details that follow ask for it twice.
  std::string lastLocated_;
  Found lastFound_;
  // The directory part of the last file path walked to, with the listing
  // the walk ended in, while that listing is the current one.
  std::string lastDirectory_;
  std::shared_ptr<const DosListing> lastDirectoryListing_;
  // By directory (its DOS path below the root, "" for the root).
  std::unordered_map<std::string, Bindings> bound_;
};

}  // namespace paksniff
