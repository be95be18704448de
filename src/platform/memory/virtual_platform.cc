/*
 * Plays a DOS machine whose drives are MemoryTrees, one for each letter. The setup methods turn a
 * DOS path into a host path through placeOf(), change the tree there and drop the DosDrives layer.
 * The next query builds that layer again through drives(), over shared handles on the same trees.
 * Queries pass their paths through expandPath() first, while setup paths must name their drive.
 * Output gathers in a buffer up to a set limit, and opened files report their reads, seeks and
 * closes back to the counts kept here.
 */
#include "platform/memory/virtual_platform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_path.h"
#include "shared/host_text.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Years are taken to begin in March, so the leap day falls at the end and the month formula
  // needs no leap case. For 1980-01-01 the year becomes 1979, era 4, yearOfEra 379 and dayOfYear
  // 306; that makes dayOfEra 138732 and the result 3652.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A packed FAT stamp read as a UTC time; a month or day of 0 (a stamp
// never set) counts as 1.
int64_t stampSeconds(uint32_t stamp) {
  // The date is in the high half: 7 bits of years from 1980, 4 of month, 5 of day. The low half
  // holds 5 bits of hours, 6 of minutes and 5 of seconds halved. A stamp of 0 thus reads as
  // 1980-01-01 00:00, which is 3652 * 86400 = 315532800.
  const uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  const int month = std::max(1, static_cast<int>((date >> 5) & 15));
  const int day = std::max(1, static_cast<int>(date & 31));
  const int64_t days = daysFromCivil(1980 + (date >> 9), month, day);
  return days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

// What a test gives of an entry, as a FAT disk keeps it.
MemoryTree::Entry fatEntry(HostKind kind, uint8_t attributes, uint32_t time) {
  MemoryTree::Entry entry;
  entry.kind = kind;
  entry.fat = FatEntry{attributes, time};
  // Derived from the same stamp, so the FAT time and the host time agree until setModified()
  // changes the latter.
  entry.mtime = stampSeconds(time);
  return entry;
}

std::string joined(const std::string& dir, const std::string& name) {
  // The root is "", and a host path must not begin with '/', or it would not match the paths kept
  // in hostPaths_.
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace

// A file of the tree, with the opens, reads and seeks counted.
class VirtualPlatform::CountedFile : public File {
 public:
  // Holds the platform by reference, so the platform must outlive the file.
  CountedFile(VirtualPlatform& owner, std::unique_ptr<File> file)
      : owner_(owner), file_(std::move(file)) {}
  ~CountedFile() override {
    if (!closed_) --owner_.openFiles_;
  }
  int64_t read(void* buffer, size_t count) override {
    ++owner_.readCalls_;
    return file_->read(buffer, count);
  }
  bool seek(int64_t offset) override {
    ++owner_.seekCalls_;
    return file_->seek(offset);
  }
  // A read, as the counts go.
  std::optional<Lent> lend(size_t count) override {
    std::optional<Lent> lent = file_->lend(count);
    // Only a lend that succeeds counts, so when the file refuses and the caller reads instead,
    // that is one read and not two.
    if (lent) ++owner_.readCalls_;
    return lent;
  }
  int64_t size() override { return file_->size(); }
  void close() override {
    // The count and the flag change before the inner close, which can stop the run for a file set
    // to fail there; the destructor then does not count it down again.
    if (!closed_) --owner_.openFiles_;
    closed_ = true;
    file_->close();
  }
  MemberState memberState() const override { return file_->memberState(); }

 private:
  VirtualPlatform& owner_;
  std::unique_ptr<File> file_;
  bool closed_ = false;
};

// Drive C exists from the start with clusters of 512 bytes. Other drives come into being when
// first named in setup, with a cluster size of 0 until setClusterSize().
VirtualPlatform::VirtualPlatform() { treeOf('C', true)->setClusterBytes(512); }
VirtualPlatform::VirtualPlatform(VirtualPlatform&& other) noexcept { *this = std::move(other); }
VirtualPlatform::~VirtualPlatform() = default;

VirtualPlatform& VirtualPlatform::operator=(VirtualPlatform&& other) noexcept {
  // The drives ask for the trees of this machine: they are made again.
  Platform::operator=(std::move(other));
  // The base assignment above moves just the Platform part, so these members of other are still
  // whole. A member added to the class must be added to this list too, or a move loses it.
  commandTail_ = std::move(other.commandTail_);
  currentDrive_ = other.currentDrive_;
  currentDirs_ = std::move(other.currentDirs_);
  trees_ = std::move(other.trees_);
  hostPaths_ = std::move(other.hostPaths_);
  // The callback inside DosDrives captured the address of its machine, so neither side can hand
  // its own to the other.
  drives_.reset();
  other.drives_.reset();
  stdoutIsDevice_ = other.stdoutIsDevice_;
  failAssign_ = std::move(other.failAssign_);
  failAttributes_ = std::move(other.failAttributes_);
  utcOffsets_ = std::move(other.utcOffsets_);
  writeLimit_ = other.writeLimit_;
  writeError_ = other.writeError_;
  flushed_ = std::move(other.flushed_);
  buffered_ = std::move(other.buffered_);
  errors_ = std::move(other.errors_);
  console_ = std::move(other.console_);
  opened_ = std::move(other.opened_);
  openFiles_ = other.openFiles_;
  maxOpenFiles_ = other.maxOpenFiles_;
  readCalls_ = other.readCalls_;
  seekCalls_ = other.seekCalls_;
  searchesStarted_ = other.searchesStarted_;
  nameSearchesStarted_ = other.nameSearchesStarted_;
  rawBytes_ = other.rawBytes_;
  return *this;
}

// The form in which paths are compared: upper case and without a final backslash, so "c:\games\"
// becomes "C:\GAMES". The length test spares the root "C:\", whose backslash belongs to it.
std::string VirtualPlatform::key(const std::string& path) {
  std::string k = upcaseText(path);
  if (k.size() > 3 && k.back() == '\\') k.pop_back();
  return k;
}

MemoryTree* VirtualPlatform::treeOf(char letter, bool make) {
  letter = static_cast<char>(upcaseText(std::string(1, letter))[0]);
  auto found = trees_.find(letter);
  if (found != trees_.end()) return found->second.get();
  if (!make) return nullptr;
  // A new drive has to be seen by the drive layer, which is dropped here and built again on next
  // use.
  changed();
  auto tree = std::make_unique<MemoryTree>();
  tree->setClusterBytes(0);
  return trees_.emplace(letter, std::move(tree)).first->second.get();
}

MemoryTree& VirtualPlatform::hostTree(char drive) { return *treeOf(drive, true); }

// Walks a DOS path down to the host path that stands for it, and gives a Place without a tree when
// there is none. With make, missing drives and directories are created; the last component is
// created only if asDirectory is set too, so a missing file is reported and not turned into a
// directory.
VirtualPlatform::Place VirtualPlatform::placeOf(const std::string& path, bool make,
                                                bool asDirectory) {
  if (path.size() < 2 || path[1] != ':') return {};
  Place place;
  place.tree = treeOf(path[0], make);
  if (!place.tree) return {};
  // Component by component, each as the test first named it.
  std::string dosKey = upcaseText(path.substr(0, 2)) + "\\";
  // A path without the backslash, such as "C:GAMES", is read from the root as well; the current
  // directory plays no part here.
  size_t start = path.size() > 2 && path[2] == '\\' ? 3 : 2;
  while (start < path.size()) {
    size_t cut = path.find('\\', start);
    if (cut == std::string::npos) cut = path.size();
    const std::string name = path.substr(start, cut - start);
    start = cut + 1;
    if (name.empty()) continue;
    dosKey += (dosKey.back() == '\\' ? "" : "\\") + upcaseText(name);
    auto known = hostPaths_.find(dosKey);
    // The map leads from a DOS name in any case to the host name, which setHostName() may have
    // changed. A remembered path the tree no longer holds is passed over, and the component is
    // then looked up as written.
    if (known != hostPaths_.end() && place.tree->exists(known->second)) {
      place.hostPath = known->second;
      continue;
    }
    place.hostPath = joined(place.hostPath, cp437ToUtf8(name));
    // Also true for a path that ends in a backslash: in "C:\GAMES\" start is 9 after GAMES, the
    // length of the path.
    const bool last = start >= path.size();
    if (!place.tree->exists(place.hostPath)) {
      if (!make || (last && !asDirectory)) return {};
      place.tree->add(place.hostPath, fatEntry(HostKind::directory, attr::directory, 0));
    }
    hostPaths_[dosKey] = place.hostPath;
  }
  return place;
}

void VirtualPlatform::edit(const std::string& path,
                           const std::function<void(MemoryTree::Entry&)>& change) {
  Place place = placeOf(path);
  if (!place.tree || !place.tree->edit(place.hostPath, change)) {
    throw std::invalid_argument("VirtualPlatform: nothing at " + path);
  }
  // Drives built before the change are dropped, so the next query starts from the tree as it is
  // now.
  changed();
}

void VirtualPlatform::changed() { drives_.reset(); }

DosDrives& VirtualPlatform::drives() {
  if (!drives_) {
    drives_ = std::make_unique<DosDrives>([this](char letter) -> std::unique_ptr<HostTree> {
      // Asks without making: a query for an absent drive must not create it, and creating one
      // would call changed() and destroy the DosDrives that is asking.
      MemoryTree* tree = treeOf(letter, false);
      if (!tree) return nullptr;
      // The layer owns a handle of its own, while trees_ keeps the one that setup works on.
      return tree->share();
    });
  }
  return *drives_;
}

void VirtualPlatform::setCurrentDirectory(const std::string& path) {
  std::string k = key(path);
  // Drives are numbered from 1, so "C:\GAMES" gives drive 3 and the directory "GAMES"; the root
  // gives "". The path must begin with its drive letter.
  currentDrive_ = static_cast<uint8_t>(k[0] - 'A' + 1);
  std::string rest = k.size() > 3 ? k.substr(3) : "";
  currentDirs_[k[0]] = rest;
  // Uses the path as given and not the upper-case key, so a directory made here keeps the case the
  // test wrote.
  placeOf(path, true, true);
  changed();
}

void VirtualPlatform::setClusterSize(char drive, int64_t bytes) {
  treeOf(drive, true)->setClusterBytes(bytes);
  changed();
}

void VirtualPlatform::addDirectory(const std::string& path, uint8_t attributes) {
  placeOf(path, true, true);
  edit(path, [&](MemoryTree::Entry& entry) {
    // placeOf() made the directory with plain attributes if it was missing. Here they are
    // replaced, and the stamp it had is kept.
    entry.fat = FatEntry{attributes, entry.fat ? entry.fat->stamp : 0};
  });
}

void VirtualPlatform::addFile(const std::string& path, std::string bytes, uint8_t attributes,
                              uint32_t time) {
  MemoryTree::Entry entry = fatEntry(HostKind::file, attributes, time);
  size_t cut = path.find_last_of('\\');
  // Without a backslash cut is npos and cut + 1 wraps to 0, so the directory part is empty, no
  // tree is found and the call throws. With one, missing directories on the way are made.
  Place dir = placeOf(path.substr(0, cut + 1), true, true);
  if (!dir.tree) throw std::invalid_argument("VirtualPlatform: no drive in " + path);
  Place known = placeOf(path);
  // A file already there is replaced under its present host name, so a name given by setHostName()
  // survives a second addFile().
  std::string hostPath =
      known.tree ? known.hostPath : joined(dir.hostPath, cp437ToUtf8(path.substr(cut + 1)));
  dir.tree->add(hostPath, std::move(entry), std::move(bytes));
  // Needed here because placeOf() records only names it finds or makes, and a new file was
  // neither.
  hostPaths_[key(path)] = hostPath;
  changed();
}

void VirtualPlatform::addFileWithSize(const std::string& path, std::string bytes, int64_t size,
                                      uint8_t attributes, uint32_t time) {
  addFile(path, std::move(bytes), attributes, time);
  edit(path, [&](MemoryTree::Entry& entry) { entry.size = size; });
}

void VirtualPlatform::setHostDirectory(const std::string& dosDir, std::string hostPath) {
  edit(dosDir, [&](MemoryTree::Entry& entry) { entry.hostPath = std::move(hostPath); });
}

void VirtualPlatform::setHostName(const std::string& path, std::string hostName) {
  Place place = placeOf(path);
  if (!place.tree || !place.tree->rename(place.hostPath, hostName)) {
    throw std::invalid_argument("VirtualPlatform: nothing at " + path);
  }
  // The entry and everything below it are found under the new name.
  const std::string old = place.hostPath;
  size_t slash = old.rfind('/');
  // Only the last component changes: "GAMES/KEEN.EXE" with the host name "keen.exe" gives
  // "GAMES/keen.exe".
  std::string now = slash == std::string::npos ? hostName : old.substr(0, slash + 1) + hostName;
  for (auto& [dos, host] : hostPaths_) {
    if (host == old) {
      host = now;
    } else if (host.compare(0, old.size() + 1, old + "/") == 0) {
      host = now + host.substr(old.size());
    }
  }
  changed();
}

void VirtualPlatform::setModified(const std::string& path, int64_t seconds, int32_t utcOffset) {
  edit(path, [&](MemoryTree::Entry& entry) { entry.mtime = seconds; });
  // Kept beside the tree, since an Entry has no field for it; hostFileInfo() finds it by the key
  // of the expanded path. If nothing is at the path, edit() has thrown and no offset is stored.
  utcOffsets_[key(path)] = utcOffset;
}

void VirtualPlatform::failListing(const std::string& dosDir, std::string reason) {
  // Makes the directory if it is missing, where the other failure switches throw.
  placeOf(dosDir, true, true);
  edit(dosDir, [&](MemoryTree::Entry& entry) { entry.failListing = std::move(reason); });
}

void VirtualPlatform::setFailureReason(const std::string& path, std::string reason) {
  edit(path, [&](MemoryTree::Entry& entry) { entry.unreadable = std::move(reason); });
}

void VirtualPlatform::failOpen(const std::string& path, int times) {
  edit(path, [&](MemoryTree::Entry& entry) {
    entry.failOpens = times;
    // The reason is stored because failOpens runs down: after the last failing open it is 0, and
    // whyUnreadable() would no longer derive these words from it. A reason set before is kept.
    if (entry.unreadable.empty()) entry.unreadable = "Permission denied";
  });
}

void VirtualPlatform::failRead(const std::string& path) {
  edit(path, [&](MemoryTree::Entry& entry) {
    entry.failRead = true;
    if (entry.unreadable.empty()) entry.unreadable = "Input/output error";
  });
}

void VirtualPlatform::reportSize(const std::string& path, int64_t size) {
  edit(path, [&](MemoryTree::Entry& entry) { entry.openSize = size; });
}

std::string VirtualPlatform::currentDirectory(uint8_t drive) {
  auto found = currentDirs_.find(static_cast<char>('A' + drive - 1));
  return found == currentDirs_.end() ? "" : found->second;
}

int64_t VirtualPlatform::clusterBytes(uint8_t drive, const std::string&) {
  return drives().clusterBytes(std::string(1, static_cast<char>('A' + drive - 1)) + ":\\");
}

std::unique_ptr<DirSearch> VirtualPlatform::findFirst(const std::string& pathPattern,
                                                      uint8_t attrMask, SearchNeeds needs) {
  ++searchesStarted_;
  // A search for names alone counts in both totals.
  if (needs == SearchNeeds::names) ++nameSearchesStarted_;
  return drives().search(expandPath(*this, pathPattern), attrMask, needs);
}

bool VirtualPlatform::canAssign(const std::string& path) {
  return Platform::canAssign(path) && !failAssign_.count(key(path));
}

std::optional<uint8_t> VirtualPlatform::fileAttributes(const std::string& path) {
  if (failAttributes_.count(key(path))) return std::nullopt;
  return drives().attributes(expandPath(*this, path));
}

std::unique_ptr<File> VirtualPlatform::openRead(const std::string& path) {
  std::unique_ptr<File> file = drives().open(expandPath(*this, path), path);
  if (!file) return nullptr;
  // Only opens that succeed are recorded, with the path as the caller wrote it and not the
  // expanded one.
  opened_.push_back(path);
  ++openFiles_;
  maxOpenFiles_ = std::max(maxOpenFiles_, openFiles_);
  return std::make_unique<CountedFile>(*this, std::move(file));
}

void VirtualPlatform::writeOut(std::string_view bytes) {
  // The limit covers everything written so far, flushed or not. With a limit of 10 and 6 bytes
  // held, a write of 7 keeps the first 4 and then stops the run; a limit already passed keeps
  // none.
  size_t total = flushed_.size() + buffered_.size();
  if (total + bytes.size() > writeLimit_) {
    buffered_.append(bytes.substr(0, writeLimit_ > total ? writeLimit_ - total : 0));
    runtimeStop(writeError_, std::string("write(standard output): ") + std::strerror(writeError_));
  }
  buffered_.append(bytes);
}

void VirtualPlatform::flushOut() {
  flushed_ += buffered_;
  buffered_.clear();
}

void VirtualPlatform::moveCursor(int column, int row) {
  record("cursor " + std::to_string(column) + "," + std::to_string(row));
}

void VirtualPlatform::writeRaw(std::string_view bytes) {
  writeOut(bytes);
  // Added after writeOut(), so a write that stops the run is not counted.
  rawBytes_ += bytes.size();
}

std::optional<HostDirectoryInfo> VirtualPlatform::hostDirectory(const std::string& dosDir) {
  return drives().directoryInfo(expandPath(*this, dosDir));
}

std::optional<HostFileInfo> VirtualPlatform::hostFileInfo(const std::string& dosPath) {
  const std::string expanded = expandPath(*this, dosPath);
  DosDrives::Located at = drives().locate(expanded);
  if (!at.drive || at.found.entry->isDirectory()) return std::nullopt;
  HostFileInfo info;
  info.hostName = at.found.entry->hostName;
  const DosEntry* entry = at.found.listing->completed(at.found.entry);
  // When the listing cannot complete the entry, the host name alone is returned, without a time.
  if (!entry) return info;
  // The machine keeps its clock in UTC, but where a test says otherwise.
  info.mtime = entry->mtime;
  auto offset = utcOffsets_.find(key(expanded));
  if (offset != utcOffsets_.end()) info.utcOffset = offset->second;
  return info;
}

std::string VirtualPlatform::fileFailureReason(const std::string& dosPath) {
  DosDrives::Located at = drives().locate(expandPath(*this, dosPath));
  if (!at.drive) return {};
  // The tree is asked by host name, in the directory where the entry was located, as it knows
  // nothing of DOS names. A path that cannot be located gives an empty reason.
  return at.drive->tree->whyUnreadable(at.found.listing->dir(), at.found.entry->hostName);
}

}  // namespace paksniff
