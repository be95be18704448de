/*
 * Answers path-based requests on any drive letter by taking the letter from an expanded path,
 * fetching that letter's drive and passing the path on as one on C:. A drive is built once, at its
 * first use, and shared by all later calls. Requests about a file or entry go through locate,
 * while those about a directory as a whole resolve its components themselves. Where a letter has
 * no drive, the answer is empty: null, zero, no value or a search without entries.
 */
#include "platform/dos/dos_drives.h"

#include "platform/dos/dos_path.h"
#include "platform/dos/fat_time.h"

namespace paksniff {
namespace {

// The drive letter of an expanded path, 0 when it has none.
char letterOf(const std::string& expanded) {
  // Only upper case counts, so "d:\X" gives 0, which drive() turns into nullptr; paths must be
  // expanded first.
  if (expanded.size() < 2 || expanded[1] != ':') return 0;
  char letter = expanded[0];
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// Each DOS drive answers for "C:", the one drive it knows: a path is handed
// to the drive of its letter as a path on C:.
std::string onDriveC(std::string expanded) {
  // "D:\GAMES\X.EXE" becomes "C:\GAMES\X.EXE"; the letter must be read from the path before this.
  if (expanded.size() >= 2 && expanded[1] == ':') expanded[0] = 'C';
  return expanded;
}

struct NoEntries : DirSearch {
  bool next(FindEntry&) override { return false; }
};

}  // namespace

DosDrives::Drive* DosDrives::drive(char letter) {
  if (letter < 'A' || letter > 'Z') return nullptr;
  size_t index = static_cast<size_t>(letter - 'A');
  // A null drive alone cannot tell "not tried" from "no such drive". The flag, set before the
  // maker runs, keeps it from being asked again for a letter without a tree.
  if (!made_[index]) {
    made_[index] = true;
    if (std::unique_ptr<HostTree> tree = makeTree_(letter)) {
      drives_[index] = std::make_unique<Drive>(std::move(tree));
    }
  }
  return drives_[index].get();
}

// The listing is returned along with the entry because it owns it: the entry pointer is good only
// while the listing is held. Callers need test only the drive, which is set only together with an
// entry.
DosDrives::Located DosDrives::locate(const std::string& expanded) {
  Drive* d = drive(letterOf(expanded));
  if (!d) return {};
  DosDrive::Found found = d->dos.locate(onDriveC(expanded));
  if (!found.entry) return {};
  return {d, std::move(found)};
}

std::unique_ptr<DirSearch> DosDrives::search(const std::string& expanded, uint8_t attrMask,
                                             SearchNeeds needs) {
  Drive* d = drive(letterOf(expanded));
  if (!d) return std::make_unique<NoEntries>();
  return d->dos.search(onDriveC(expanded), attrMask,
                       needs == SearchNeeds::names ? SearchKind::names : SearchKind::full);
}

std::optional<uint8_t> DosDrives::attributes(const std::string& expanded) {
  Located at = locate(expanded);
  // A pending entry lacks its read-only bit, so it is completed first; one that turns out gone has
  // no attributes.
  const DosEntry* entry = at.drive ? at.found.listing->completed(at.found.entry) : nullptr;
  if (!entry) return std::nullopt;
  return entry->attr;
}

std::unique_ptr<File> DosDrives::open(const std::string& expanded, const std::string& dosPath) {
  Located at = locate(expanded);
  // The entry may still be pending here: its kind and host name are already known.
  if (!at.drive || at.found.entry->isDirectory()) return nullptr;
  return at.drive->tree->openFile(at.found.listing->dir(), at.found.entry->hostName, dosPath);
}

int64_t DosDrives::clusterBytes(const std::string& expandedDir) {
  Drive* d = drive(letterOf(expandedDir));
  if (!d) return 0;
  DosLocation at = locateDosPath(onDriveC(expandedDir));
  // The split leaves the last component as a name: "C:\GAMES\DATA" gives GAMES and DATA apart.
  // Joined again, all components are directories; after a trailing '\' or for the root the name is
  // empty.
  if (!at.name.empty()) at.directories.push_back(at.name);
  std::shared_ptr<const DosListing> dir = d->dos.nearestDirectory(at.directories);
  return dir ? d->tree->clusterBytes(dir->dir()) : 0;
}

void DosDrives::expectOpens(const std::vector<std::string>& expanded,
                            const std::vector<std::string>& dosPaths,
                            const ReadAhead& readAhead) {
  // The files of one pass lie in one directory.
  Drive* d = nullptr;
  std::shared_ptr<HostDir> dir;
  std::vector<HostTree::Expected> files;
  files.reserve(expanded.size());
  for (size_t i = 0; i < expanded.size() && i < dosPaths.size(); ++i) {
    Located at = locate(expanded[i]);
    if (!at.drive || at.found.entry->isDirectory()) continue;
    if (!dir) {
      d = at.drive;
      dir = at.found.listing->dirHandle();
    }
    // The first file found sets the drive and directory. Missing files and directories are
    // skipped, but a file held by another directory handle ends the batch.
    if (at.drive != d || at.found.listing->dirHandle() != dir) break;
    files.push_back({at.found.entry->hostName, dosPaths[i]});
  }
  if (dir) d->tree->expectFiles(std::move(dir), std::move(files), readAhead);
}

void DosDrives::expectSearches(const std::vector<std::string>& expandedDirs) {
  // Grouped by the directory holding them, as the walk found them.
  Drive* d = nullptr;
  std::shared_ptr<HostDir> parent;
  std::vector<std::string> names;
  // Only neighbouring paths share a call: A\X, A\Y, B\Z gives one for X and Y, then one for Z. The
  // clear makes the moved-from vector usable again.
  auto flush = [&] {
    if (parent && !names.empty()) d->tree->expectListings(parent, std::move(names));
    names.clear();
  };
  for (const std::string& path : expandedDirs) {
    Located at = locate(path);
    if (!at.drive || !at.found.entry->isDirectory()) continue;
    if (at.drive != d || at.found.listing->dirHandle() != parent) {
      // Must come before the two assignments, since flush reads the drive and parent of the
      // finished group.
      flush();
      d = at.drive;
      parent = at.found.listing->dirHandle();
    }
    names.push_back(at.found.entry->hostName);
  }
  flush();
}

std::optional<HostDirectoryInfo> DosDrives::directoryInfo(const std::string& expandedDir) {
  Drive* d = drive(letterOf(expandedDir));
  if (!d) return std::nullopt;
  DosLocation at = locateDosPath(onDriveC(expandedDir));
  if (!at.name.empty()) at.directories.push_back(at.name);
  // No falling back to an ancestor here, unlike clusterBytes: a directory that is not there gives
  // no value.
  std::shared_ptr<const DosListing> dir = d->dos.directory(at.directories);
  if (!dir) return std::nullopt;
  HostDirectoryInfo info;
  info.hostPath = d->tree->hostPath(dir->dir());
  info.containers = d->tree->containers(dir->dir(), info.withinContainer);
  if (!dir->readable()) info.failure = dir->failure();
  return info;
}

std::optional<HostFileInfo> DosDrives::fileInfo(const std::string& expanded) {
  Located at = locate(expanded);
  if (!at.drive || at.found.entry->isDirectory()) return std::nullopt;
  HostFileInfo info;
  info.hostName = at.found.entry->hostName;
  // The time the listing packed its stamp from, when it has looked.
  const DosEntry* entry = at.found.listing->completed(at.found.entry);
  // From here on the host name is returned even when the time is unknown; the time and its offset
  // are set together or not at all.
  if (!entry) return info;
  std::optional<LocalTime> local = localTime(entry->mtime);
  if (!local) return info;
  info.mtime = entry->mtime;
  info.utcOffset = local->utcOffset;
  return info;
}

}  // namespace paksniff
