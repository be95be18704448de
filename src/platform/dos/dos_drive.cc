#include "platform/dos/dos_drive.h"

#include <algorithm>
#include <optional>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/fat_time.h"
#include "shared/host_text.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {
namespace {

uint8_t hiddenBit(const std::string& hostName) {
  return !hostName.empty() && hostName[0] == '.' ? attr::hidden : 0;
}

// The bits a file system keeps itself, where it keeps them.
constexpr uint8_t kKeptBits = attr::readOnly | attr::hidden | attr::system | attr::archive;

// A FAT entry's byte for a regular file: as it stands, but that it names
// no directory.
uint8_t fatFileBits(uint8_t attributes) { return attributes & static_cast<uint8_t>(~attr::directory); }

// A regular file as the listing's kind shows it: reported, its details
// still to be looked at.
DosEntry pendingFile(HostName&& listed) {
  DosEntry entry;
  entry.attr = listed.fatAttributes   ? fatFileBits(*listed.fatAttributes)
               : listed.dosAttributes ? *listed.dosAttributes & kKeptBits
                                      : attr::archive | hiddenBit(listed.name);
  entry.detail = DosEntry::Detail::pending;
  entry.hostName = std::move(listed.name);
  return entry;
}

DosEntry dotEntry(const char* name) {
  DosEntry entry;
  entry.hostName = entry.dosName = name;
  entry.attr = attr::directory;
  entry.detail = DosEntry::Detail::pending;
  return entry;
}

uint32_t stampOf(const HostFacts& facts) {
  return facts.fat ? facts.fat->stamp : fatStampOf(facts.mtime);
}

void fillFile(DosEntry& entry, const HostFacts& facts) {
  entry.attr = facts.fat             ? fatFileBits(facts.fat->attributes)
               : facts.dosAttributes ? *facts.dosAttributes & kKeptBits
                                     : attr::archive | hiddenBit(entry.hostName) |
                                           (facts.ownerWritable ? 0 : attr::readOnly);
  entry.size = facts.size;
  entry.mtime = facts.mtime;
  entry.time = stampOf(facts);
  entry.detail = DosEntry::Detail::known;
}

// What the search reports of a described entry, its DOS name still empty;
// nothing for an entry that is never reported (a loop among them).
bool isCompanionName(const std::string& hostName) {
  return !hostName.empty() && (hostName.back() == '/' || hostName.back() == '\\');
}

std::optional<DosEntry> reported(const std::string& name, const HostFacts& facts,
                                 const std::vector<HostId>& loopIds) {
  DosEntry entry;
  entry.hostName = name;
  if (facts.kind == HostKind::file) {
    fillFile(entry, facts);
    return entry;
  }
  if (facts.kind != HostKind::directory) return std::nullopt;
  if (std::find(loopIds.begin(), loopIds.end(), facts.id) != loopIds.end()) return std::nullopt;
  entry.id = facts.id;
  // Of a directory's own bits only hidden and system count: Windows gives
  // read-only and archive no meaning there (Explorer marks customised
  // folders read-only), and the DOS program walks only directories whose
  // byte is the directory bit alone. A FAT entry's byte stands whole.
  entry.attr = attr::directory |
               (facts.fat             ? facts.fat->attributes
                : facts.dosAttributes ? *facts.dosAttributes & (attr::hidden | attr::system)
                                      : hiddenBit(name));
  entry.mtime = facts.mtime;
  entry.time = stampOf(facts);
  return entry;
}

// Entries of one listing that match a pattern and an attribute mask. The
// listing stays alive with the search even when the drive moves on. An
// entry is looked at on the host only once it matches.
class ListingSearch : public DirSearch {
 public:
  ListingSearch(std::shared_ptr<const DosListing> listing, std::string pattern, uint8_t attrMask,
                SearchKind kind)
      : listing_(std::move(listing)), pattern_(std::move(pattern)), attrMask_(attrMask), kind_(kind) {}

  bool next(FindEntry& entry) override {
    if (!listing_) return false;
    const uint8_t special = attr::hidden | attr::system | attr::directory | attr::volume;
    while (index_ < listing_->count()) {
      size_t at = index_++;
      const DosEntry& listed = listing_->listedAt(at);
      if ((listed.attr & special & ~attrMask_) != 0) continue;
      if (!matchesDosWildcard(pattern_, listed.dosName)) continue;
      if (kind_ == SearchKind::names && listed.detail == DosEntry::Detail::pending &&
          !listed.isDirectory()) {
        entry = FindEntry{listed.dosName, listed.attr, 0, 0};
        return true;
      }
      if (kind_ == SearchKind::full && listed.detail == DosEntry::Detail::pending) {
        // The search will report the details of every pending file from
        // here on that it matches: they are looked at all at once.
        listing_->completeFrom(at, pattern_, static_cast<uint8_t>(special & ~attrMask_));
      }
      const DosEntry* e = listing_->reportedAt(at);
      if (e == nullptr) continue;
      entry = FindEntry{e->dosName, e->attr, e->size, e->time};
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const DosListing> listing_;
  std::string pattern_;
  uint8_t attrMask_;
  SearchKind kind_;
  size_t index_ = 0;
};

}  // namespace

bool DosEntry::isDirectory() const { return (attr & attr::directory) != 0; }

const DosEntry* DosListing::reportedAt(size_t index) const {
  DosEntry& entry = entries_[index];
  if (entry.detail == DosEntry::Detail::pending) complete(entry);
  return entry.detail == DosEntry::Detail::gone ? nullptr : &entry;
}

void DosListing::completeFrom(size_t index, std::string_view pattern, uint8_t excluded) const {
  std::vector<size_t> pending;
  std::vector<std::string> names;
  for (size_t i = index; i < entries_.size(); ++i) {
    const DosEntry& entry = entries_[i];
    if (entry.detail != DosEntry::Detail::pending || (entry.attr & excluded) != 0 ||
        !matchesDosWildcard(pattern, entry.dosName)) {
      continue;
    }
    pending.push_back(i);
    names.push_back(entry.hostName);
  }
  std::vector<std::optional<HostFacts>> facts = tree_.describeAll(*dir_, names);
  for (size_t i = 0; i < pending.size() && i < facts.size(); ++i) {
    complete(entries_[pending[i]], facts[i]);
  }
}

void DosListing::complete(DosEntry& entry) const {
  complete(entry, tree_.describe(*dir_, entry.hostName));
}

void DosListing::complete(DosEntry& entry, const std::optional<HostFacts>& facts) const {
  if (entry.isDotEntry()) {
    if (facts) entry.time = stampOf(*facts);
    entry.detail = DosEntry::Detail::known;
    return;
  }
  // Listed as a regular file, so it is one still or it is not reported.
  if (!facts || facts->kind != HostKind::file) {
    entry.detail = DosEntry::Detail::gone;
    return;
  }
  fillFile(entry, *facts);
}

const DosEntry* DosListing::completed(const DosEntry* entry) const {
  if (entry == nullptr || !readable_) return entry;
  return reportedAt(static_cast<size_t>(entry - entries_.data()));
}

const DosEntry* DosListing::findDosListed(std::string_view upperName) const {
  if (!readable_) {
    // Names can only be guessed here: as typed, and in lower case.
    std::string host = cp437ToUtf8(upperName);
    std::string lower = host;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    for (const std::string& candidate : {host, lower}) {
      const DosEntry* entry = probe(candidate);
      if (entry && entry->dosName == upperName) return entry;
    }
    return nullptr;
  }
  auto found = byDosName_.find(std::string(upperName));
  if (found == byDosName_.end()) return nullptr;
  const DosEntry& entry = entries_[found->second];
  return entry.detail == DosEntry::Detail::gone ? nullptr : &entry;
}

const DosEntry* DosListing::findHost(std::string_view hostName) const {
  if (!readable_) return probe(std::string(hostName));
  auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(firstNamed_);
  auto found = std::lower_bound(begin, entries_.end(), hostName,
                                [](const DosEntry& e, std::string_view n) { return e.hostName < n; });
  if (found == entries_.end() || found->hostName != hostName) return nullptr;
  return reportedAt(static_cast<size_t>(found - entries_.begin()));
}

const DosEntry* DosListing::probe(const std::string& hostName) const {
  if (hostName.empty() || hostName == "." || hostName == ".." ||
      hostName.find('/') != std::string::npos) {
    return nullptr;
  }
  for (const DosEntry& entry : probed_) {
    if (entry.hostName == hostName) return &entry;
  }
  std::optional<HostFacts> facts = tree_.describe(*dir_, hostName);
  if (!facts) return nullptr;
  std::optional<DosEntry> entry = reported(hostName, *facts, loopIds_);
  if (!entry) return nullptr;
  std::vector<std::string> alone = assignDosNames({hostName});
  if (alone[0].empty()) return nullptr;
  entry->dosName = alone[0];
  probed_.push_back(std::move(*entry));
  return &probed_.back();
}

std::string DosDrive::keyOf(size_t depth) const {
  std::string key;
  for (size_t i = 1; i <= depth && i < path_.size(); ++i) {
    if (i > 1) key += '\\';
    key += path_[i].key;
  }
  return key;
}

std::shared_ptr<DosListing> DosDrive::readListing(size_t depth) {
  std::shared_ptr<DosListing> listing(new DosListing(tree_, path_[depth].dir));
  for (size_t i = 0; i <= depth; ++i) listing->loopIds_.push_back(path_[i].id);
  std::vector<DosEntry>& entries = listing->entries_;
  if (depth > 0) {
    entries.push_back(dotEntry("."));
    entries.push_back(dotEntry(".."));
  }
  listing->firstNamed_ = entries.size();

  std::vector<HostName> names;
  listing->readable_ = tree_.list(*listing->dir_, names, listing->failure_);
  if (!listing->readable_) return listing;
  std::sort(names.begin(), names.end(),
            [](const HostName& a, const HostName& b) { return a.name < b.name; });

  // Which entries are reported decides which DOS names they take, so it is
  // settled here for every entry: from the listing's kind where that shows
  // a regular file or a kind never reported, by a look at directories (the
  // loop check) and entries of unknown kind.
  std::vector<DosEntry> found;
  found.reserve(names.size());
  for (HostName& listed : names) {
    if (listed.kind == HostKind::file) {
      found.push_back(pendingFile(std::move(listed)));
    } else if (listed.kind != HostKind::other) {
      std::optional<HostFacts> facts = tree_.describe(*listing->dir_, listed.name);
      if (!facts) continue;
      if (auto entry = reported(listed.name, *facts, listing->loopIds_)) {
        found.push_back(std::move(*entry));
      }
    }
  }

  // Subdirectories keep the names they were given before.
  const std::string key = keyOf(depth);
  Bindings& bindings = bound_[key];
  std::unordered_map<std::string, std::string> kept;
  for (const auto& [dosName, binding] : bindings) kept.emplace(binding.hostName, dosName);
  // A host name that ends in the host's separator, which no host name
  // holds, is the companion a tree shows beside a file of that name (a
  // self-extractor's payload beside its program): it is named as the file
  // is, and takes no name of its own.
  std::vector<std::string> hostNames;
  hostNames.reserve(found.size());
  for (const DosEntry& entry : found) {
    if (!isCompanionName(entry.hostName)) hostNames.push_back(entry.hostName);
  }
  std::vector<std::string> named = assignDosNames(hostNames, kept);
  std::unordered_map<std::string_view, const std::string*> byHost;
  for (size_t i = 0; i < hostNames.size(); ++i) byHost.emplace(hostNames[i], &named[i]);
  std::vector<std::string> dosNames;
  dosNames.reserve(found.size());
  for (const DosEntry& entry : found) {
    const std::string_view own = isCompanionName(entry.hostName)
                                     ? std::string_view(entry.hostName).substr(0, entry.hostName.size() - 1)
                                     : std::string_view(entry.hostName);
    auto it = byHost.find(own);
    dosNames.push_back(it == byHost.end() ? std::string() : *it->second);
  }

  entries.reserve(listing->firstNamed_ + found.size());
  listing->byDosName_.reserve(found.size());
  bindings.clear();
  for (size_t i = 0; i < found.size(); ++i) {
    if (dosNames[i].empty()) continue;
    found[i].dosName = std::move(dosNames[i]);
    if (found[i].isDirectory()) bindings[found[i].dosName] = {found[i].hostName, found[i].id};
    listing->byDosName_.emplace(found[i].dosName, entries.size());
    entries.push_back(std::move(found[i]));
  }
  return listing;
}

std::optional<DosDrive::Binding> DosDrive::childOf(size_t depth, const std::string& key) {
  const std::string dirKey = keyOf(depth);
  auto lookUp = [&]() -> std::optional<Binding> {
    auto bindings = bound_.find(dirKey);
    if (bindings == bound_.end()) return std::nullopt;
    auto found = bindings->second.find(key);
    if (found == bindings->second.end()) return std::nullopt;
    return found->second;
  };
  if (std::optional<Binding> bound = lookUp()) return bound;
  // Not bound yet: the directory is listed (anew, when it was listed before:
  // the name may be new), which binds its subdirectories.
  std::shared_ptr<const DosListing> listing = listingAt(depth);
  if (std::optional<Binding> bound = lookUp()) return bound;
  if (listing->readable()) return std::nullopt;
  const DosEntry* entry = listing->findDosListed(key);
  if (entry == nullptr || !entry->isDirectory() || entry->isDotEntry()) return std::nullopt;
  return Binding{entry->hostName, entry->id};
}

size_t DosDrive::walk(const std::vector<std::string>& components) {
  if (path_.empty()) {
    std::shared_ptr<HostDir> root = tree_.openRoot();
    if (!root) return 0;
    HostId id = tree_.idOf(*root);
    path_.push_back({"", std::move(root), id});
  }
  size_t depth = 0;
  for (; depth < components.size(); ++depth) {
    std::string key = upcaseText(components[depth]);
    if (path_.size() > depth + 1 && path_[depth + 1].key == key) continue;
    std::optional<Binding> child = childOf(depth, key);
    if (!child) break;
    std::shared_ptr<HostDir> dir = tree_.openChild(*path_[depth].dir, child->hostName);
    // Gone, or another directory now stands under its host name.
    if (!dir || !(tree_.idOf(*dir) == child->id)) break;
    path_.resize(depth + 1);
    path_.push_back({std::move(key), std::move(dir), child->id});
  }
  return depth;
}

std::shared_ptr<const DosListing> DosDrive::listingAt(size_t depth) {
  if (!current_ || current_->dir_ != path_[depth].dir) current_ = readListing(depth);
  return current_;
}

std::shared_ptr<const DosListing> DosDrive::directory(const std::vector<std::string>& components) {
  size_t depth = walk(components);
  if (path_.empty() || depth < components.size()) return nullptr;
  return listingAt(depth);
}

std::shared_ptr<const DosListing> DosDrive::nearestDirectory(
    const std::vector<std::string>& components) {
  size_t depth = walk(components);
  if (path_.empty()) return nullptr;
  return listingAt(depth);
}

std::vector<std::string> DosDrive::dosNamesOf(const std::vector<std::string>& hostComponents) {
  std::vector<std::string> names;
  for (const std::string& component : hostComponents) {
    std::shared_ptr<const DosListing> dir = directory(names);
    const DosEntry* entry = dir ? dir->findHost(component) : nullptr;
    if (entry == nullptr) break;
    names.push_back(entry->dosName);
  }
  for (size_t i = names.size(); i < hostComponents.size(); ++i) {
    names.push_back(assignDosNames({hostComponents[i]})[0]);
  }
  return names;
}

std::unique_ptr<DirSearch> DosDrive::search(std::string_view expandedPattern, uint8_t attrMask,
                                            SearchKind kind) {
  DosLocation at = locateDosPath(expandedPattern);
  std::shared_ptr<const DosListing> listing;
  if (at.drive == 'C') listing = directory(at.directories);
  return std::make_unique<ListingSearch>(std::move(listing), std::move(at.name), attrMask, kind);
}

DosDrive::Found DosDrive::locate(std::string_view expandedPath) {
  // The same answer a new look would give: the same name in the same listing.
  if (lastFound_.listing && lastFound_.listing == current_ && expandedPath == lastLocated_) {
    return lastFound_;
  }
  Found found = locateAnew(expandedPath);
  lastLocated_ = expandedPath;
  lastFound_ = found;
  return found;
}

DosDrive::Found DosDrive::locateAnew(std::string_view expandedPath) {
  Found found;
  const size_t cut = expandedPath.rfind('\\');
  const bool namesFile = cut != std::string_view::npos && cut + 1 < expandedPath.size();
  if (namesFile && lastDirectoryListing_ && lastDirectoryListing_ == current_ &&
      expandedPath.substr(0, cut) == lastDirectory_) {
    // Another name in the directory of the last path: the walk there would
    // end in the same listing.
    found.listing = current_;
    found.entry = found.listing->findDosListed(upcaseText(expandedPath.substr(cut + 1)));
  } else {
    DosLocation at = locateDosPath(expandedPath);
    if (at.drive != 'C') return {};
    if (at.name.empty()) {
      if (at.directories.empty()) return {};
      at.name = at.directories.back();
      at.directories.pop_back();
    }
    found.listing = directory(at.directories);
    if (!found.listing) return {};
    if (namesFile) {
      lastDirectory_ = expandedPath.substr(0, cut);
      lastDirectoryListing_ = found.listing;
    }
    found.entry = found.listing->findDosListed(upcaseText(at.name));
  }
  if (found.entry && found.entry->isDotEntry()) found.entry = nullptr;
  if (!found.entry) found.listing = nullptr;
  return found;
}

}  // namespace paksniff
