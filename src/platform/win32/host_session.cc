// The Windows host's session: a tree under each drive letter the host has,
// the current drive and each drive's current directory from the process,
// the command tail as typed, the system's error texts; standard output is
// DOS bytes unless host text is asked for.
#include "platform/host/host_session.h"

#include <windows.h>

#include "platform/win32/win32_command_line.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tree.h"

namespace paksniff {
namespace {

constexpr uint8_t kDriveC = 3;
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

// A full path of the process ("C:\Users\Anna", "\\?\C:\Users\Anna") as its
// drive letter and the components below the root (UTF-8); no letter for a
// path that has none (a network share).
struct HostLocation {
  char letter = 0;
  std::vector<std::string> components;
};

HostLocation locateHostPath(std::wstring path) {
  if (path.compare(0, kLongPathPrefix.size(), kLongPathPrefix) == 0) {
    path.erase(0, kLongPathPrefix.size());
  }
  HostLocation at;
  if (path.size() < 2 || path[1] != L':') return at;
  wchar_t letter = path[0];
  if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
  if (letter < L'A' || letter > L'Z') return at;
  at.letter = static_cast<char>(letter);
  std::string rest = utf8FromWide(std::wstring_view(path).substr(2));
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) at.components.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return at;
}

std::wstring fullPathOf(const wchar_t* path) {
  DWORD length = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path, length, full.data(), nullptr);
  full.resize(length);
  return full;
}

std::wstring workingDirectory(DWORD& error) {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(length, L'\0');
  length = length == 0 ? 0 : GetCurrentDirectoryW(length, cwd.data());
  error = length == 0 ? GetLastError() : 0;
  cwd.resize(length);
  return cwd;
}

class Win32Session : public HostSession {
 public:
  HostStream standardOutput() override { return streamOf(GetStdHandle(STD_OUTPUT_HANDLE)); }
  HostStream standardError() override { return streamOf(GetStdHandle(STD_ERROR_HANDLE)); }
  bool hostTextByDefault() override { return false; }

  std::unique_ptr<HostTree> treeOf(char letter) override {
    if ((drivesPresent_ & (1u << (letter - 'A'))) == 0) return nullptr;
    return std::make_unique<Win32Tree>(letter);
  }
  bool knowsDrive(uint8_t drive) override { return drive >= 1 && drive <= 26; }

  // The arguments are the C runtime's split of the command line; the DOS
  // program takes the line as typed instead.
  bool prepare(DosDrives& drives, std::string& tail, std::string& error,
               std::vector<std::string>&) override {
    if (cwdError_ != 0) {
      error = "cannot access the working directory: " + systemMessage(cwdError_);
      return false;
    }
    if (cwd_.letter == 0) {
      error = "the working directory is on no drive letter (a network share?): map it to a drive";
      return false;
    }
    tail = commandTail(drives);
    return true;
  }

  std::string commandTail(DosDrives&) override { return dosTailOf(afterProgramName(GetCommandLineW())); }

  uint8_t currentDrive() override {
    return cwd_.letter == 0 ? kDriveC : static_cast<uint8_t>(cwd_.letter - 'A' + 1);
  }

  // The process's own directory for its drive; for another, the one the
  // shell keeps for it ("=D:" in the environment), else its root.
  std::vector<std::string> currentDirectory(char letter) override {
    HostLocation at = cwd_;
    if (at.letter != letter) {
      const wchar_t spec[] = {static_cast<wchar_t>(letter), L':', L'\0'};
      at = locateHostPath(fullPathOf(spec));
      if (at.letter != letter) at = HostLocation{letter, {}};
    }
    return at.components;
  }

  std::string unopenedReason(Unopened why) override {
    switch (why) {
      case Unopened::noDrive:
        return systemMessage(ERROR_PATH_NOT_FOUND);
      case Unopened::noFile:
        break;
      case Unopened::directory:
        return "Is a directory";
    }
    return systemMessage(ERROR_FILE_NOT_FOUND);
  }

  void sleepMs(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

  // The Windows heap gives back what is freed on its own.
  void boundThreadHeaps() override {}

 private:
  DWORD cwdError_ = 0;
  HostLocation cwd_ = locateHostPath(workingDirectory(cwdError_));
  DWORD drivesPresent_ = GetLogicalDrives();
};

}  // namespace

std::unique_ptr<HostSession> makeHostSession(const std::vector<std::string>&) {
  return std::make_unique<Win32Session>();
}

}  // namespace paksniff
