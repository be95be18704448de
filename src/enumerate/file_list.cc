#include "enumerate/file_list.h"

#include <algorithm>
#include <memory>

namespace paksniff {
namespace {

// Read-only, hidden, system and archive: every kind of file, no directory
// and no volume label.
constexpr uint8_t kFileSearchMask =
    attr::readOnly | attr::hidden | attr::system | attr::archive;

constexpr size_t kMaxNameLength = 12;

bool nameBefore(const FileEntry& a, const FileEntry& b) {
  return std::lexicographical_compare(
      a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
      [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
}

// Whether a sorts strictly before b under the key.
bool before(char sortKey, const FileEntry& a, const FileEntry& b) {
  switch (sortKey) {
    case 'N':
      return nameBefore(a, b);
    case 'D':  // the whole stamp, signed: a date of 2044 or later is negative
      return static_cast<int32_t>(a.time) < static_cast<int32_t>(b.time);
    case 'T':  // the time of day alone
      return static_cast<uint16_t>(a.time) < static_cast<uint16_t>(b.time);
    default:
      return a.size < b.size;
  }
}

}  // namespace

std::vector<FileEntry> buildFileList(Platform& platform, const std::string& directory,
                                     const std::string& pattern, char sortKey, bool namesOnly) {
  std::vector<FileEntry> files;
  std::unique_ptr<DirSearch> search =
      platform.findFirst(directory + pattern, kFileSearchMask,
                         namesOnly ? SearchNeeds::names : SearchNeeds::everything);
  FindEntry found;
  while (search && search->next(found)) {
    if (found.attr & attr::directory) continue;
    files.push_back(FileEntry{found.name.substr(0, kMaxNameLength), found.size, found.time,
                              found.attr});
  }
  if (namesOnly) return files;
  // A stable sort gives the order of inserting each file behind every file
  // whose key is smaller or equal: ties stay in search order.
  std::stable_sort(files.begin(), files.end(), [sortKey](const FileEntry& a, const FileEntry& b) {
    return before(sortKey, a, b);
  });
  return files;
}

}  // namespace paksniff
