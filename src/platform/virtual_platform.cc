/*
 * Keeps a DOS file tree as a map from upper-cased directory path, with a final backslash, to that
 * directory's entries, and answers file and directory queries out of it. Setup calls go through
 * directory(), which creates what is missing; queries use find() or a plain map lookup and create
 * nothing. Searches and open files hold copies of what they need, so later changes to the tree do
 * not reach them. An open file still updates counters in its platform object, so it must not
 * outlive it.
 */
#include "platform/virtual_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {

class VirtualPlatform::Search : public DirSearch {
 public:
  Search(std::vector<Node> matches) : matches_(std::move(matches)) {}
  bool next(FindEntry& entry) override {
    if (index_ >= matches_.size()) return false;
    const Node& node = matches_[index_++];
    entry = FindEntry{node.name, node.attr, node.size, node.time};
    return true;
  }

 private:
  std::vector<Node> matches_;
  size_t index_ = 0;
};

// Reads are bounded by bytes_, while size() returns size_, so the two can disagree when a test
// reports a false size.
class VirtualPlatform::OpenFile : public File {
 public:
  OpenFile(VirtualPlatform& owner, std::string bytes, int64_t size, bool failRead)
      : owner_(owner), bytes_(std::move(bytes)), size_(size), failRead_(failRead) {}
  ~OpenFile() override {
    // Both this and close() test closed_, so openFiles_ drops once per file, whether it is closed,
    // closed twice or just destroyed.
    if (!closed_) --owner_.openFiles_;
  }
  int64_t read(void* buffer, size_t count) override {
    ++owner_.readCalls_;
    if (failRead_) return -1;
    // seek() accepts offsets past the end. Such a read gives 0 here, which also keeps the unsigned
    // subtraction below from wrapping. With 10 bytes, position 8 and count 4, n becomes 2.
    if (position_ >= static_cast<int64_t>(bytes_.size())) return 0;
    size_t available = bytes_.size() - static_cast<size_t>(position_);
    size_t n = std::min(count, available);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
  }
  bool seek(int64_t offset) override {
    ++owner_.seekCalls_;
    if (offset < 0) return false;
    position_ = offset;
    return true;
  }
  int64_t size() override { return size_; }
  void close() override {
    if (!closed_) --owner_.openFiles_;
    closed_ = true;
  }

 private:
  VirtualPlatform& owner_;
  std::string bytes_;
  int64_t size_;
  bool failRead_;
  int64_t position_ = 0;
  bool closed_ = false;
};

VirtualPlatform::VirtualPlatform() {
  clusterSizes_['C'] = 512;
  directories_["C:\\"];
}

std::string VirtualPlatform::key(const std::string& path) { return upcaseText(path); }

// Finds a directory's entry list or builds it, recursing until an existing ancestor or a drive
// root is reached. References to map values survive later insertions, so the returned list stays
// valid while other directories are added.
std::vector<VirtualPlatform::Node>& VirtualPlatform::directory(const std::string& dirPath) {
  std::string k = key(dirPath);
  if (k.empty() || k.back() != '\\') k += '\\';
  auto found = directories_.find(k);
  if (found != directories_.end()) return found->second;
  // Make the parent first, then link this directory into it.
  size_t cut = k.find_last_of('\\', k.size() - 2);
  // For "D:\" the search starts at index 1 and finds no backslash, so a drive root gets no parent
  // and ends the recursion. For a lone backslash cut is 0 and the second test fails.
  if (cut != std::string::npos && cut + 1 < k.size()) {
    std::string parent = k.substr(0, cut + 1);
    // "C:\A\B\" has 7 characters and cut is 4, so the parent is "C:\A\" and the name is 1
    // character from index 5, "B".
    std::string name = k.substr(cut + 1, k.size() - cut - 2);
    std::vector<Node>& parentNodes = directory(parent);
    bool present = std::any_of(parentNodes.begin(), parentNodes.end(),
                               [&](const Node& n) { return key(n.name) == name; });
    if (!present) parentNodes.push_back(Node{name, attr::directory, 0, 0, {}});
  }
  std::vector<Node>& nodes = directories_[k];
  if (k.size() > 3) {  // DOS reports "." and ".." in every directory but the root
    nodes.push_back(Node{".", attr::directory, 0, 0, {}});
    nodes.push_back(Node{"..", attr::directory, 0, 0, {}});
  }
  return nodes;
}

// The path must begin with a drive letter: 'C' gives drive 3. What is stored has neither drive nor
// outer backslashes, so "C:\WORK\" becomes "WORK" and a root becomes an empty string.
void VirtualPlatform::setCurrentDirectory(const std::string& path) {
  std::string k = key(path);
  currentDrive_ = static_cast<uint8_t>(k[0] - 'A' + 1);
  std::string rest = k.size() > 3 ? k.substr(3) : "";
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  currentDirs_[k[0]] = rest;
  directory(k);
}

// directory() links a new directory with the plain directory attribute, so the requested
// attributes are written afterwards into its entry in the parent. Calling this for an existing
// directory changes its attributes.
void VirtualPlatform::addDirectory(const std::string& path, uint8_t attributes) {
  directory(path);
  std::string k = key(path);
  if (k.back() == '\\') k.pop_back();
  size_t cut = k.find_last_of('\\');
  std::vector<Node>& parent = directory(k.substr(0, cut + 1));
  for (Node& node : parent) {
    if (key(node.name) == k.substr(cut + 1)) node.attr = attributes;
  }
}

void VirtualPlatform::addFile(const std::string& path, std::string bytes, uint8_t attributes,
                              uint32_t time) {
  // Measured before the move, which leaves the string's contents unspecified.
  int64_t size = static_cast<int64_t>(bytes.size());
  addFileWithSize(path, std::move(bytes), size, attributes, time);
}

void VirtualPlatform::addFileWithSize(const std::string& path, std::string bytes, int64_t size,
                                      uint8_t attributes, uint32_t time) {
  size_t cut = path.find_last_of('\\');
  std::vector<Node>& nodes = directory(path.substr(0, cut + 1));
  // The name keeps the caller's case, and lookups upper-case it when comparing. Adding the same
  // path twice makes two entries: a search lists both, find() returns the first.
  nodes.push_back(Node{path.substr(cut + 1), attributes, size, time, std::move(bytes)});
}

std::string VirtualPlatform::dirKey(const std::string& dosDir) {
  std::string k = key(dosDir);
  if (k.empty() || k.back() != '\\') k += '\\';
  return k;
}

// The pointer leads into a directory's vector, so adding an entry there may invalidate it. A root
// such as "C:\" leaves an empty name to look for and has no entry of its own.
const VirtualPlatform::Node* VirtualPlatform::find(const std::string& path) const {
  std::string k = key(path);
  size_t cut = k.find_last_of('\\');
  if (cut == std::string::npos) return nullptr;
  std::string dir = k.substr(0, cut + 1);
  auto found = directories_.find(dir);
  if (found == directories_.end()) return nullptr;
  for (const Node& node : found->second) {
    if (key(node.name) == k.substr(cut + 1)) return &node;
  }
  return nullptr;
}

std::string VirtualPlatform::currentDirectory(uint8_t drive) {
  auto found = currentDirs_.find(static_cast<char>('A' + drive - 1));
  return found == currentDirs_.end() ? "" : found->second;
}

// Drives 1 to 26 look up 'A' to 'Z', so a size must have been set under a capital letter. A drive
// without one gives 0.
int64_t VirtualPlatform::clusterBytes(uint8_t drive, const std::string&) {
  auto found = clusterSizes_.find(static_cast<char>('A' + drive - 1));
  return found == clusterSizes_.end() ? 0 : found->second;
}

std::unique_ptr<DirSearch> VirtualPlatform::findFirst(const std::string& pathPattern,
                                                      uint8_t attrMask, SearchNeeds needs) {
  if (needs == SearchNeeds::names) ++nameSearchesStarted_;
  return search(pathPattern, attrMask);
}

// A missing directory, a failing one or a pattern without a backslash yields a search with no
// entries, not a null pointer, and is still counted.
std::unique_ptr<DirSearch> VirtualPlatform::search(const std::string& pathPattern,
                                                   uint8_t attrMask) {
  ++searchesStarted_;
  std::string k = key(pathPattern);
  size_t cut = k.find_last_of('\\');
  std::vector<Node> matches;
  if (cut != std::string::npos) {
    auto found = directories_.find(k.substr(0, cut + 1));
    if (found != directories_.end() && !failListing_.count(found->first)) {
      std::string pattern = k.substr(cut + 1);
      const uint8_t special = attr::hidden | attr::system | attr::directory | attr::volume;
      for (const Node& node : found->second) {
        // An entry is skipped if it has a special attribute the mask lacks. With mask 16, a hidden
        // directory (18) leaves 2 and is skipped; read-only and archive bits do not matter.
        if ((node.attr & special & ~attrMask) != 0) continue;
        if (matchesDosWildcard(pattern, node.name)) matches.push_back(node);
      }
    }
  }
  return std::make_unique<Search>(std::move(matches));
}

bool VirtualPlatform::canAssign(const std::string& path) {
  return Platform::canAssign(path) && !failAssign_.count(key(path));
}

std::optional<uint8_t> VirtualPlatform::fileAttributes(const std::string& path) {
  if (failAttributes_.count(key(path))) return std::nullopt;
  const Node* node = find(path);
  if (!node) return std::nullopt;
  return node->attr;
}

std::unique_ptr<File> VirtualPlatform::openRead(const std::string& path) {
  std::string k = key(path);
  auto failing = failOpen_.find(k);
  // A count of 2 fails two opens, going to 1 and then 0, and the third gets through. A negative
  // count is never lowered, so it fails every open.
  if (failing != failOpen_.end() && failing->second != 0) {
    if (failing->second > 0) --failing->second;
    return nullptr;
  }
  const Node* node = find(path);
  if (!node || (node->attr & attr::directory)) return nullptr;
  // Recorded after the refusals above, so failed opens appear neither in opened_ nor in the open
  // file counts.
  opened_.push_back(path);
  ++openFiles_;
  maxOpenFiles_ = std::max(maxOpenFiles_, openFiles_);
  auto size = reportedSize_.find(k);
  int64_t reported = size == reportedSize_.end() ? node->size
                                                 : size->second;
  return std::make_unique<OpenFile>(*this, node->bytes, reported, failRead_.count(k) > 0);
}

void VirtualPlatform::writeOut(std::string_view bytes) {
  size_t total = flushed_.size() + buffered_.size();
  if (total + bytes.size() > writeLimit_) {
    // Keeps the part that still fits: with a limit of 10 and 8 bytes written, 2 of 5 new bytes are
    // kept. The comparison guards against wrapping when the limit was set below what is already
    // written.
    buffered_.append(bytes.substr(0, writeLimit_ > total ? writeLimit_ - total : 0));
    runtimeStop(writeError_, std::string("write(standard output): ") + std::strerror(writeError_));
  }
  buffered_.append(bytes);
}

void VirtualPlatform::flushOut() {
  // written() joins both strings, so flushing does not change its result or the offsets of console
  // events.
  flushed_ += buffered_;
  buffered_.clear();
}

void VirtualPlatform::moveCursor(int column, int row) {
  record("cursor " + std::to_string(column) + "," + std::to_string(row));
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Years run from March here, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and year 399
  // of it.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Gives the days before each month counted from March: April (1) gives 155 / 5 = 31, May (2)
  // gives 308 / 5 = 61.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01,
  // which therefore comes out as 0.
  return era * 146097 + dayOfEra - 719468;
}

// A packed FAT stamp read as a UTC time; a month or day of 0 (a stamp
// never set) counts as 1.
int64_t stampSeconds(uint32_t stamp) {
  // The date is in the upper 16 bits, the time in the lower, with seconds in steps of two. Stamp 0
  // becomes 1980-01-01 00:00, or 315532800.
  const uint32_t date = stamp >> 16, time = stamp & 0xFFFF;
  const int month = std::max(1, static_cast<int>((date >> 5) & 15));
  const int day = std::max(1, static_cast<int>(date & 31));
  const int64_t days = daysFromCivil(1980 + (date >> 9), month, day);
  return days * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2;
}

}  // namespace

void VirtualPlatform::writeRaw(std::string_view bytes) {
  writeOut(bytes);
  rawBytes_ += bytes.size();
}

std::optional<HostDirectoryInfo> VirtualPlatform::hostDirectory(const std::string& dosDir) {
  const std::string k = dirKey(dosDir);
  // An unknown directory gives no value, whereas one set to fail gives a value with its failure
  // text filled in.
  if (!directories_.count(k)) return std::nullopt;
  HostDirectoryInfo info;
  auto named = hostDirs_.find(k);
  if (named != hostDirs_.end()) {
    info.hostPath = named->second;
  } else if (k.compare(0, 3, "C:\\") == 0) {
    // Turns "C:\GAMES\" into "/GAMES/", in capitals because it is built from the key. Other drives
    // get a host path only through setHostDirectory().
    info.hostPath.assign(1, '/');
    info.hostPath.append(k, 3, std::string::npos);
    std::replace(info.hostPath.begin(), info.hostPath.end(), '\\', '/');
  }
  auto failing = failListing_.find(k);
  if (failing != failListing_.end()) info.failure = failing->second;
  return info;
}

std::optional<HostFileInfo> VirtualPlatform::hostFileInfo(const std::string& dosPath) {
  const Node* node = find(dosPath);
  if (!node || (node->attr & attr::directory)) return std::nullopt;
  const std::string k = key(dosPath);
  HostFileInfo info;
  auto named = hostNames_.find(k);
  info.hostName = named != hostNames_.end() ? named->second : node->name;
  auto modified = modified_.find(k);
  if (modified != modified_.end()) {
    info.mtime = modified->second.first;
    info.utcOffset = modified->second.second;
  } else {
    info.mtime = stampSeconds(node->time);
  }
  return info;
}

// A reason set by the test wins over the standard texts, and an open failure over a read failure.
// The answer comes from the tables alone, whether or not an open was tried.
std::string VirtualPlatform::fileFailureReason(const std::string& dosPath) {
  const std::string k = key(dosPath);
  auto given = failureReasons_.find(k);
  if (given != failureReasons_.end()) return given->second;
  if (failOpen_.count(k)) return "Permission denied";
  if (failRead_.count(k)) return "Input/output error";
  return {};
}

}  // namespace paksniff
