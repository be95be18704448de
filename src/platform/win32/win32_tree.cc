/*
 * Walks a drive by full path: openRoot gives the first directory, openChild appends a name to its
 * parent's path, and the other methods build their paths from the same Win32Dir. What an entry is
 * gets decided in one place, kindOfListed, for listing, describing and opening alike, so a link is
 * not walked by one route and refused by another. Names from outside pass isPlainName before they
 * join a path. list leaves a link to a file undecided, and describe follows it to find out.
 */
#include "platform/win32/win32_tree.h"

#include <windows.h>

#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"

namespace paksniff {
namespace {

// As many bytes as the classifier reads first.
constexpr size_t kHeaderBytes = 1023;
// Turns off the system's own path parsing and its MAX_PATH limit; a path behind it must be full
// and use '\' only.
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;
// 134774 days of 86400 seconds: 369 years with 89 leap days.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// An open directory: its handle is held until the last shared_ptr goes, while listings and child
// paths are made from path_. The identity is read once, at the open. Copying is barred because two
// objects would close one handle.
class Win32Dir : public HostDir {
 public:
  Win32Dir(HANDLE handle, std::wstring path, HostId id)
      : handle_(handle), path_(std::move(path)), id_(id) {}
  ~Win32Dir() override { CloseHandle(handle_); }
  Win32Dir(const Win32Dir&) = delete;
  Win32Dir& operator=(const Win32Dir&) = delete;

  // The full path, ending in '\'.
  const std::wstring& path() const { return path_; }
  HostId id() const { return id_; }

 private:
  HANDLE handle_;
  std::wstring path_;
  HostId id_;
};

const Win32Dir& win32(const HostDir& dir) { return ownDirectory<Win32Dir>(dir); }

// The file system's read-only, hidden, system and archive bits: Windows
// keeps them where DOS did, at the same values.
constexpr DWORD kDosBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Drops the attributes DOS did not have, some of which lie above the eight bits returned: 0x2021
// becomes 0x21, read-only and archive.
uint8_t dosBitsOf(DWORD attributes) { return static_cast<uint8_t>(attributes & kDosBits); }

// A file index is unique only within its volume, so the volume's serial number is part of the
// identity.
HostId idOfInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

uint64_t fileTimeOf(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The high half is widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and
// low 5 make 4294967301.
uint64_t sizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// The tag of a reparse point that a handle opened without following it
// names; 0 for an entry that is none.
DWORD reparseTagOf(HANDLE handle, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // A tag that cannot be read comes back as 0, which kindOfListed takes for a link, so
  // openDirectory refuses such a directory.
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return 0;
  return tag.ReparseTag;
}

// Opens a directory as itself, never through a link; its path gets its '\'.
std::shared_ptr<HostDir> openDirectory(std::wstring path) {
  // BACKUP_SEMANTICS is what lets CreateFileW open a directory at all, and OPEN_REPARSE_POINT
  // stops it at a link instead of passing through. Reading attributes is all the handle is used
  // for.
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  // The check is made on the open handle, so it speaks of the very object that is kept; a file or
  // a link is refused here.
  if (!GetFileInformationByHandle(handle, &info) ||
      kindOfListed(info.dwFileAttributes, reparseTagOf(handle, info.dwFileAttributes)) !=
          HostKind::directory) {
    CloseHandle(handle);
    return nullptr;
  }
  // The drive's root comes with its '\' already. Callers pass the root or a directory path with a
  // name added, so the path is never empty.
  if (path.back() != L'\\') path += L'\\';
  return std::make_shared<Win32Dir>(handle, std::move(path), idOfInfo(info));
}

// The identity of the directory at `path`; nothing when it cannot be opened.
std::optional<HostId> directoryId(const std::wstring& path) {
  // The directory is open only for this call; its handle closes when `dir` goes out of scope.
  std::shared_ptr<HostDir> dir = openDirectory(path);
  if (!dir) return std::nullopt;
  return win32(*dir).id();
}

// The parent of a directory path ending in '\' ("\\?\C:\A\" for
// "\\?\C:\A\B\"); the root is its own parent.
std::wstring parentOf(const std::wstring& dirPath) {
  size_t end = dirPath.size() - 1;  // its final '\'
  // The search starts before the final '\'. In "\\?\C:\A\B\" it finds the one after A at index 8,
  // and nine characters are kept.
  size_t cut = dirPath.rfind(L'\\', end - 1);
  size_t rootEnd = kLongPathPrefix.size() + 3;  // "\\?\X:\"
  // For "\\?\C:\" the search finds the last '\' of the prefix, index 3; 4 is less than 7, so the
  // root is returned unchanged.
  if (cut == std::wstring::npos || cut + 1 < rootEnd) return dirPath;
  return dirPath.substr(0, cut + 1);
}

// The facts of a directory entry found by `data`, links followed as the
// header says.
std::optional<HostFacts> factsOf(const std::wstring& path, const WIN32_FIND_DATAW& data) {
  HostFacts facts;
  facts.mtime = unixSecondsOf(fileTimeOf(data.ftLastWriteTime));
  // dwReserved0 holds the tag only when the reparse attribute is set, and is otherwise undefined.
  DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
  switch (kindOfListed(data.dwFileAttributes, tag)) {
    case HostKind::file:
      facts.kind = HostKind::file;
      facts.size = static_cast<int64_t>(sizeOf(data.nFileSizeHigh, data.nFileSizeLow));
      facts.ownerWritable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
      facts.dosAttributes = dosBitsOf(data.dwFileAttributes);
      return facts;
    case HostKind::directory: {
      // A listing carries no identity, so the directory has to be opened for it; one that cannot
      // be opened gets no facts.
      std::optional<HostId> id = directoryId(path);
      if (!id) return std::nullopt;
      facts.kind = HostKind::directory;
      facts.id = *id;
      facts.dosAttributes = dosBitsOf(data.dwFileAttributes);
      return facts;
    }
    case HostKind::unknown:
      break;  // a link to a file, or to nothing
    case HostKind::other:
      facts.kind = HostKind::other;
      return facts;
  }
  // Stands for a link that is broken or leads to a directory or a device; only the checks below
  // raise it to a file.
  facts.kind = HostKind::other;
  // Without OPEN_REPARSE_POINT this open follows the link. BACKUP_SEMANTICS lets a directory
  // target open too, to be turned down by its attributes.
  HANDLE target = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(target, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      GetFileType(target) == FILE_TYPE_DISK) {
    facts.kind = HostKind::file;
    facts.size = static_cast<int64_t>(sizeOf(info.nFileSizeHigh, info.nFileSizeLow));
    // Replaces the link's own time, set at the top.
    facts.mtime = unixSecondsOf(fileTimeOf(info.ftLastWriteTime));
    facts.ownerWritable = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    // Hidden, system and archive are the link's, read-only its target's.
    facts.dosAttributes = static_cast<uint8_t>(
        dosBitsOf(data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) |
        dosBitsOf(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY));
  }
  CloseHandle(target);
  return facts;
}

}  // namespace

// The device bit is tested first and outweighs the others. A symbolic link's tag is a name
// surrogate, so with the directory bit it gives `other` and without it `unknown`; a tag that is no
// surrogate leaves the entry a plain directory or file.
HostKind kindOfListed(uint32_t attributes, uint32_t reparseTag) {
  if (attributes & FILE_ATTRIBUTE_DEVICE) return HostKind::other;
  // A reparse point whose tag cannot be told (Wine reports a symbolic link
  // to a directory so) counts as a link: it is never walked.
  bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
              (reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return link ? HostKind::other : HostKind::directory;
  return link ? HostKind::unknown : HostKind::file;
}

// Guards the methods that append a name to a directory path. A separator would lead into another
// directory, and a wildcard would make the search in describe match some other entry.
bool isPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Bytes of a UTF-8 name from 0x80 up are negative where char is signed and would fail the test
    // for control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Dividing before subtracting rounds towards the earlier second, before 1970 as well: half a
// second before the epoch gives 11644473599 whole seconds, hence -1. A file time of 0 gives
// -11644473600.
int64_t unixSecondsOf(uint64_t fileTime) {
  return static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) - kSecondsFrom1601To1970;
}

Win32Tree::Win32Tree(char letter) : root_(kLongPathPrefix) {
  root_ += static_cast<wchar_t>(letter);
  // The final '\' matters: "\\?\C:" names the volume itself, "\\?\C:\" its root directory.
  root_ += L":\\";
}

std::shared_ptr<HostDir> Win32Tree::openRoot() { return openDirectory(root_); }

// Null for a name that is not plain and for whatever openDirectory refuses, such as a file or a
// link. The parent's path already ends in '\', so the name is simply added.
std::shared_ptr<HostDir> Win32Tree::openChild(const HostDir& parent, const std::string& name) {
  if (!isPlainName(name)) return nullptr;
  return openDirectory(win32(parent).path() + wideFromUtf8(name));
}

HostId Win32Tree::idOf(const HostDir& dir) { return win32(dir).id(); }

bool Win32Tree::list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) {
  WIN32_FIND_DATAW data;
  std::wstring pattern = win32(dir).path() + L"*";
  // FindExInfoBasic leaves out the short 8.3 names, which nothing here uses, and LARGE_FETCH asks
  // for more entries per system call.
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // An empty root has not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) return true;
    failure = systemMessage(error);
    return false;
  }
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    std::wstring_view name = data.cFileName;
    // In a do loop `continue` goes to the condition, so the search still moves on. The dot entries
    // are left to describe.
    if (name == L"." || name == L"..") continue;
    DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
    names.push_back(
        {utf8FromWide(name), kindOfListed(data.dwFileAttributes, tag), dosBitsOf(data.dwFileAttributes)});
  } while (FindNextFileW(find, &data) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    failure = systemMessage(error);
    names.clear();
    return false;
  }
  return true;
}

std::optional<HostFacts> Win32Tree::describe(const HostDir& dir, const std::string& name) {
  const std::wstring& dirPath = win32(dir).path();
  // Tested before isPlainName, which would refuse both names. Only the kind and the time are
  // filled in; at the root, ".." gives the root's own time.
  if (name == "." || name == "..") {
    // The time of the directory itself or its parent; a dot entry is never
    // looked at for more.
    std::wstring path = name == "." ? dirPath : parentOf(dirPath);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    HostFacts facts;
    facts.kind = HostKind::directory;
    facts.mtime = unixSecondsOf(fileTimeOf(data.ftLastWriteTime));
    return facts;
  }
  if (!isPlainName(name)) return std::nullopt;
  std::wstring path = dirPath + wideFromUtf8(name);
  WIN32_FIND_DATAW data;
  // Looks the entry up in its directory instead of opening it, so a link is seen as itself with
  // its tag. The name holds no wildcard, so it can match only that entry.
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  return factsOf(path, data);
}

// The open follows a link to a file, in keeping with describe, which gives the size of the target.
// Null when the name is not plain or the open fails.
std::unique_ptr<File> Win32Tree::openFile(const HostDir& dir, const std::string& name,
                                          const std::string& dosPath) {
  if (!isPlainName(name)) return nullptr;
  return openWin32File(win32(dir).path() + wideFromUtf8(name), dosPath);
}

// Cluster size in bytes, or 0 when the system does not tell it: 8 sectors of 512 bytes make 4096.
int64_t Win32Tree::clusterBytes(const HostDir& dir) {
  // The volume the directory lies on: a volume mounted in a folder has
  // clusters of its own.
  std::wstring path = win32(dir).path();
  wchar_t volume[MAX_PATH + 1];
  std::wstring root;
  if (GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) {
    root = volume;
  } else {
    // When the volume cannot be found, for instance because its path outgrows the buffer, the
    // drive's own root stands in.
    root = root_;
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &clusters)) {
    // Some versions take only the plain form of a root.
    if (root.compare(0, kLongPathPrefix.size(), kLongPathPrefix) != 0 ||
        !GetDiskFreeSpaceW(root.substr(kLongPathPrefix.size()).c_str(), &sectorsPerCluster,
                           &bytesPerSector, &freeClusters, &clusters)) {
      return 0;
    }
  }
  // One factor is widened first so that the product is formed in 64 bits.
  return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
}

// The path as a user would write it: "\\?\C:\A\" becomes "C:\A\", with its final '\' kept.
std::string Win32Tree::hostPath(const HostDir& dir) {
  std::wstring_view path = win32(dir).path();
  if (path.substr(0, kLongPathPrefix.size()) == kLongPathPrefix) path.remove_prefix(kLongPathPrefix.size());
  return utf8FromWide(path);
}

// Finds the reason by trying again: it opens the file and reads its start, and the first step that
// fails supplies the text. Each GetLastError is taken before CloseHandle can overwrite it.
std::string Win32Tree::whyUnreadable(const HostDir& dir, const std::string& name) {
  if (!isPlainName(name)) return systemMessage(ERROR_INVALID_NAME);
  std::wstring path = win32(dir).path() + wideFromUtf8(name);
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
  std::string reason;
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    reason = "Not a regular file";
  } else if (!GetFileSizeEx(handle, &size)) {
    reason = systemMessage(GetLastError());
  } else {
    char buffer[kHeaderBytes];
    // Asks for no more than the file claims to hold, 100 bytes of a 100-byte file and 1023 of a
    // 5000-byte one, so a short read means the size was not kept. An empty file is not read at
    // all.
    DWORD want = size.QuadPart < static_cast<LONGLONG>(kHeaderBytes)
                     ? static_cast<DWORD>(size.QuadPart)
                     : static_cast<DWORD>(kHeaderBytes);
    DWORD got = 0;
    OVERLAPPED start{};
    if (want > 0 && !ReadFile(handle, buffer, want, &got, &start)) {
      reason = systemMessage(GetLastError());
    } else if (got < want) {
      reason = "File shorter than its size";
    } else {
      // Every step worked this time, so the earlier failure is put down to a change in between.
      reason = "File changed while it was read";
    }
  }
  CloseHandle(handle);
  return reason;
}

}  // namespace paksniff
