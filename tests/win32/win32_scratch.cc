/*
 * Gives a test its own directory and takes it away again. The constructor picks a free name under
 * the temporary path, creates it, stores it in root_ with a trailing backslash and moves the
 * process there; the destructor undoes this in reverse. The helpers in between join names to root_
 * by plain concatenation, so they depend on that backslash. The working directory is shared by the
 * whole process, so overlapping instances must end in the reverse of the order they were made.
 */
#include "win32/win32_scratch.h"

#include <stdexcept>
#include <vector>

#include "platform/win32/win32_text.h"

namespace paksniff::win32_test {
namespace {

// Needs dir to end in a backslash, which the recursive call adds. Contents go first, since
// RemoveDirectoryW takes only an empty directory.
void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + name;
      // DeleteFileW refuses a read-only file. The directory test below still works, as it reads
      // the attributes saved in data by the listing.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path + L"\\");
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    // An open search handle would keep the directory in use and hinder its removal.
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

Scratch::Scratch() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0) throw std::runtime_error("GetTempPathW failed");
  GetCurrentDirectoryW(MAX_PATH + 1, previous_);
  const wchar_t digits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t seed = GetTickCount64() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = L"PS";
    uint64_t n = seed + static_cast<uint64_t>(attempt) * 7919;
    // Base 36, lowest digit first: n = 71 gives Z, then 1, then zeros, so the name is PSZ10000,
    // eight characters.
    for (int i = 0; i < 6; ++i, n /= 36) name += digits[n % 36];
    std::wstring candidate = std::wstring(temp, length) + name;
    // Creation fails on a name already taken, so success means that this instance made the
    // directory.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      root_ = candidate + L"\\";
      SetCurrentDirectoryW(root_.c_str());
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

Scratch::~Scratch() {
  // Windows does not remove a directory that is a process's working directory, so this comes
  // before removeTree.
  SetCurrentDirectoryW(previous_);
  removeTree(root_);
}

std::string Scratch::dosRoot() const {
  std::string dos;
  for (char c : utf8FromWide(root_)) dos += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return dos;
}

void Scratch::dir(const std::wstring& relative, DWORD attributes) {
  if (!CreateDirectoryW(path(relative).c_str(), nullptr)) throw std::runtime_error("CreateDirectoryW");
  if (attributes != 0) SetFileAttributesW(path(relative).c_str(), attributes);
}

void Scratch::file(const std::wstring& relative, const std::string& bytes, DWORD attributes) {
  HANDLE h = CreateFileW(path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW");
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  if (attributes != 0) SetFileAttributesW(path(relative).c_str(), attributes);
}

void Scratch::setLocalTime(const std::wstring& relative, int year, int month, int day, int hour,
                           int minute, int second) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc;
  FILETIME ft;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) {
    throw std::runtime_error("local time");
  }
  DWORD attributes = GetFileAttributesW(path(relative).c_str());
  SetFileAttributesW(path(relative).c_str(), FILE_ATTRIBUTE_NORMAL);
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory too, so relative may name either
  // kind.
  HANDLE h = CreateFileW(path(relative).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW for the time");
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  SetFileAttributesW(path(relative).c_str(), attributes);
}

std::wstring builtProgram(const char* path) {
  std::wstring wide = wideFromUtf8(path);
  std::vector<wchar_t> full(32768);
  DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  return length == 0 ? wide : std::wstring(full.data(), length);
}

}  // namespace paksniff::win32_test
