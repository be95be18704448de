#include "platform/host_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/host_dos_names.h"
#include "platform/host_fat_time.h"
#include "platform/host_text.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {
namespace {

HostDirId idOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Opens a directory for reading, or, where the host allows it, for looking
// names up only (a directory that may be entered but not read).
int openDirectory(int parentFd, const char* name) {
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) fd = openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
  return fd;
}

// What the search reports of the host entry `name`, its DOS name still
// empty; nothing for an entry that is never reported.
std::optional<HostEntry> describe(int dirFd, const std::string& name,
                                  const std::vector<HostDirId>& loopIds) {
  struct stat st;
  if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    // A link counts as the regular file it leads to; links to directories
    // and broken links are left out, so a walk never follows a link.
    if (fstatat(dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  }
  HostEntry entry;
  entry.hostName = name;
  uint8_t hidden = name[0] == '.' ? attr::hidden : 0;
  if (S_ISREG(st.st_mode)) {
    entry.attr = attr::archive | hidden | ((st.st_mode & S_IWUSR) ? 0 : attr::readOnly);
    entry.size = static_cast<int64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    entry.id = idOf(st);
    if (std::find(loopIds.begin(), loopIds.end(), entry.id) != loopIds.end()) return std::nullopt;
    entry.attr = attr::directory | hidden;
  } else {
    return std::nullopt;  // FIFOs, sockets and devices: opening one could hang the run
  }
  entry.time = packFatStamp(st.st_mtime);
  return entry;
}

// A regular file as the listing's entry type shows it: reported, its
// details still to be looked at.
HostEntry pendingFile(std::string name) {
  HostEntry entry;
  entry.attr = attr::archive | (name[0] == '.' ? attr::hidden : 0);
  entry.detail = HostEntry::Detail::pending;
  entry.hostName = std::move(name);
  return entry;
}

HostEntry dotEntry(const char* name) {
  HostEntry entry;
  entry.hostName = entry.dosName = name;
  entry.attr = attr::directory;
  entry.detail = HostEntry::Detail::pending;
  return entry;
}

// One name of the listing with the entry type the host gave it.
struct ListedName {
  std::string name;
  unsigned char type;
};

}  // namespace

bool HostEntry::isDirectory() const { return (attr & attr::directory) != 0; }

HostDirectory::HostDirectory(int fd, HostDirId id, bool isRoot) : fd_(fd), id_(id), isRoot_(isRoot) {}

HostDirectory::~HostDirectory() { ::close(fd_); }

std::shared_ptr<HostDirectory> HostDirectory::openRoot() {
  int fd = openDirectory(AT_FDCWD, "/");
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<HostDirectory> dir(new HostDirectory(fd, idOf(st), true));
  dir->readEntries({});
  return dir;
}

std::shared_ptr<HostDirectory> HostDirectory::openSubdirectory(const HostDirectory& parent,
                                                               const HostEntry& entry) {
  if (!entry.isDirectory() || entry.isDotEntry()) return nullptr;
  int fd = openDirectory(parent.fd_, entry.hostName.c_str());
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<HostDirectory>(new HostDirectory(fd, idOf(st), false));
}

std::shared_ptr<HostDirectory> HostDirectory::openChild(const HostDirectory& parent,
                                                        const HostEntry& entry,
                                                        std::vector<HostDirId> ancestors) {
  std::shared_ptr<HostDirectory> dir = openSubdirectory(parent, entry);
  if (dir) dir->readEntries(std::move(ancestors));
  return dir;
}

std::shared_ptr<HostDirectory> HostDirectory::openPassage(
    const HostDirectory& parent, const HostEntry& entry, std::vector<HostDirId> ancestors,
    const std::vector<HostEntry>& subdirectories) {
  std::shared_ptr<HostDirectory> dir = openSubdirectory(parent, entry);
  if (!dir) return nullptr;
  if (!(dir->id_ == entry.id)) {
    dir->readEntries(std::move(ancestors));
    return dir;
  }
  dir->loopIds_ = std::move(ancestors);
  dir->loopIds_.push_back(dir->id_);
  dir->listed_ = true;
  dir->partial_ = true;
  dir->entries_ = subdirectories;
  dir->byDosName_.reserve(subdirectories.size());
  for (size_t i = 0; i < subdirectories.size(); ++i) {
    dir->byDosName_.emplace(subdirectories[i].dosName, i);
  }
  return dir;
}

void HostDirectory::listInFull() {
  if (!partial_) return;
  std::vector<HostDirId> ancestors = std::move(loopIds_);
  ancestors.pop_back();
  entries_.clear();
  byDosName_.clear();
  listed_ = partial_ = false;
  readEntries(std::move(ancestors));
}

std::vector<HostEntry> HostDirectory::subdirectories() const {
  std::vector<HostEntry> found;
  if (!listed_ || partial_) return found;
  for (size_t i = firstNamed_; i < entries_.size(); ++i) {
    if (entries_[i].isDirectory()) found.push_back(entries_[i]);
  }
  return found;
}

void HostDirectory::readEntries(std::vector<HostDirId> ancestors) {
  loopIds_ = std::move(ancestors);
  loopIds_.push_back(id_);
  if (!isRoot_) {
    entries_.push_back(dotEntry("."));
    entries_.push_back(dotEntry(".."));
  }
  firstNamed_ = entries_.size();

  int readFd = dup(fd_);
  DIR* stream = readFd < 0 ? nullptr : fdopendir(readFd);
  if (stream == nullptr) {
    if (readFd >= 0) ::close(readFd);
    return;
  }
  std::vector<ListedName> names;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(stream);
    if (d == nullptr) break;
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    names.push_back({std::string(name), d->d_type});
  }
  // A descriptor for looking up only opens as a stream but fails to read.
  listed_ = errno == 0;
  closedir(stream);
  if (!listed_) return;
  std::sort(names.begin(), names.end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });

  // Which entries are reported decides which DOS names they take, so it is
  // settled here for every entry: from the entry type where that shows a
  // regular file or a kind never reported, by a stat for directories (the
  // loop check), links and entries of unknown type.
  std::vector<HostEntry> found;
  found.reserve(names.size());
  for (ListedName& listed : names) {
    switch (listed.type) {
      case DT_REG:
        found.push_back(pendingFile(std::move(listed.name)));
        break;
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK:
        break;  // never reported
      default:
        if (auto entry = describe(fd_, listed.name, loopIds_)) found.push_back(std::move(*entry));
    }
  }
  std::vector<std::string> hostNames;
  hostNames.reserve(found.size());
  for (const HostEntry& entry : found) hostNames.push_back(entry.hostName);
  std::vector<std::string> dosNames = assignDosNames(hostNames);

  entries_.reserve(firstNamed_ + found.size());
  byDosName_.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    if (dosNames[i].empty()) continue;
    found[i].dosName = std::move(dosNames[i]);
    byDosName_.emplace(found[i].dosName, entries_.size());
    entries_.push_back(std::move(found[i]));
  }
}

const HostEntry* HostDirectory::reportedAt(size_t index) const {
  HostEntry& entry = entries_[index];
  if (entry.detail == HostEntry::Detail::pending) complete(entry);
  return entry.detail == HostEntry::Detail::gone ? nullptr : &entry;
}

void HostDirectory::complete(HostEntry& entry) const {
  struct stat st;
  if (entry.isDotEntry()) {
    if (fstatat(fd_, entry.hostName.c_str(), &st, 0) == 0) entry.time = packFatStamp(st.st_mtime);
    entry.detail = HostEntry::Detail::known;
    return;
  }
  // Listed as a regular file, so it is one still or it is not reported.
  std::optional<HostEntry> now = describe(fd_, entry.hostName, loopIds_);
  if (!now || now->isDirectory()) {
    entry.detail = HostEntry::Detail::gone;
    return;
  }
  entry.attr = now->attr;
  entry.size = now->size;
  entry.time = now->time;
  entry.detail = HostEntry::Detail::known;
}

const HostEntry* HostDirectory::findDos(std::string_view upperName) const {
  return completed(findDosListed(upperName));
}

const HostEntry* HostDirectory::completed(const HostEntry* entry) const {
  if (entry == nullptr || !listed_) return entry;
  return reportedAt(static_cast<size_t>(entry - entries_.data()));
}

const HostEntry* HostDirectory::findDosListed(std::string_view upperName) const {
  if (!listed_) {
    // Names can only be guessed here: as typed, and in lower case.
    std::string host = cp437ToUtf8(upperName);
    std::string lower = host;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    for (const std::string& candidate : {host, lower}) {
      const HostEntry* entry = probe(candidate);
      if (entry && entry->dosName == upperName) return entry;
    }
    return nullptr;
  }
  auto found = byDosName_.find(std::string(upperName));
  if (found == byDosName_.end()) return nullptr;
  const HostEntry& entry = entries_[found->second];
  return entry.detail == HostEntry::Detail::gone ? nullptr : &entry;
}

const HostEntry* HostDirectory::findHost(std::string_view hostName) const {
  if (!listed_) return probe(std::string(hostName));
  auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(firstNamed_);
  auto found = std::lower_bound(begin, entries_.end(), hostName,
                                [](const HostEntry& e, std::string_view n) { return e.hostName < n; });
  if (found == entries_.end() || found->hostName != hostName) return nullptr;
  return reportedAt(static_cast<size_t>(found - entries_.begin()));
}

const HostEntry* HostDirectory::probe(const std::string& hostName) const {
  if (hostName.empty() || hostName.find('/') != std::string::npos) return nullptr;
  for (const HostEntry& entry : probed_) {
    if (entry.hostName == hostName) return &entry;
  }
  std::optional<HostEntry> entry = describe(fd_, hostName, loopIds_);
  if (!entry) return nullptr;
  std::vector<std::string> alone = assignDosNames({hostName});
  if (alone[0].empty()) return nullptr;
  entry->dosName = alone[0];
  probed_.push_back(std::move(*entry));
  return &probed_.back();
}

}  // namespace paksniff
