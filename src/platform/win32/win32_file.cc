/*
 * Reads a disk file from an offset kept in the object, not in the system handle. openWin32File
 * checks what it has opened and only then hands the handle to a Win32File, which owns it from
 * there on. seek just sets the offset, read passes it to ReadFile and moves it on, and close or
 * the destructor gives the handle back.
 */
#include "platform/win32/win32_file.h"

#include <windows.h>

#include <limits>

#include "platform/win32/win32_text.h"

namespace paksniff {
namespace {

// Each read names its offset, so positioning costs no system call. The size
// is the one the open found.
class Win32File : public File {
 public:
  Win32File(HANDLE handle, int64_t size, std::string dosPath)
      : handle_(handle), size_(size), dosPath_(std::move(dosPath)) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  int64_t read(void* buffer, size_t count) override {
    size_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < count) {
      // ReadFile takes a 32-bit count, so a larger request is cut into pieces of at most
      // 2147483647 bytes.
      DWORD want = static_cast<DWORD>(
          std::min<size_t>(count - total, std::numeric_limits<DWORD>::max() / 2));
      uint64_t at = static_cast<uint64_t>(offset_) + total;
      OVERLAPPED position{};
      // The 64-bit position goes in as two halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
      position.Offset = static_cast<DWORD>(at);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, out + total, want, &got, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        // A failure gives -1 even when earlier pieces arrived, and offset_ stays where it was.
        return -1;
      }
      total += got;
      if (got < want) break;  // a file delivers less only at its end
    }
    offset_ += static_cast<int64_t>(total);
    return static_cast<int64_t>(total);
  }

  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    offset_ = offset;
    return true;
  }

  int64_t size() override { return size_; }

  void close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    HANDLE handle = handle_;
    // Cleared before the call, so neither a second close nor the destructor closes the same handle
    // again.
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
      DWORD error = GetLastError();
      runtimeStop(static_cast<int>(error), "CloseHandle(" + dosPath_ + "): " + systemMessage(error));
    }
  }

 private:
  HANDLE handle_;
  int64_t size_;
  int64_t offset_ = 0;
  std::string dosPath_;
};

}  // namespace

std::unique_ptr<File> openWin32File(const std::wstring& path, std::string dosPath) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(handle, &size)) {
    // No Win32File owns the handle yet, so a refusal has to close it here.
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32File>(handle, static_cast<int64_t>(size.QuadPart), std::move(dosPath));
}

}  // namespace paksniff
