// A scratch directory for the Windows host's tests, made with the Windows
// API under the user's temporary folder (an 8.3 name, so its DOS path is
// its host path upper-cased), and made the working directory while it
// lives; removed with all it holds, read-only bits cleared first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace paksniff::win32_test {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The full path, ending in '\'.
  const std::wstring& root() const { return root_; }
  std::wstring path(const std::wstring& relative) const { return root_ + relative; }
  // The root as the program names it ("C:\USERS\...\PS1A2B3C\").
  std::string dosRoot() const;

  void dir(const std::wstring& relative, DWORD attributes = 0);
  void file(const std::wstring& relative, const std::string& bytes = "", DWORD attributes = 0);
  // The modification time, given in local time.
  void setLocalTime(const std::wstring& relative, int year, int month, int day, int hour,
                    int minute, int second);

 private:
  std::wstring root_;
  wchar_t previous_[MAX_PATH + 1] = {};
};

// The path a test program was built at (a POSIX path under Wine) as a full
// Windows path, taken before any test changes the working directory.
std::wstring builtProgram(const char* path);

}  // namespace paksniff::win32_test
