// HostPlatform on Windows: a DOS drive over each drive letter of the host,
// the current drive and each drive's current directory from the process,
// the command tail as typed, standard output per output form, standard
// error with its progress line, and the console.
#include "platform/host/host_platform.h"

#include <windows.h>

#include <array>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/fat_time.h"
#include "platform/host/tree_layers.h"
#include "platform/win32/host_console.h"
#include "platform/win32/host_progress.h"
#include "platform/win32/host_stdout.h"
#include "platform/win32/win32_command_line.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tree.h"

namespace paksniff {
namespace {

constexpr int64_t kFallbackClusterBytes = 512;
constexpr uint8_t kDriveC = 3;
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

using Drive = DosDrives::Drive;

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

}  // namespace

struct HostPlatform::State {
  State(const HostSettings& s, Platform& p)
      : settings(s),
        platform(p),
        readsAhead(readAheadThreads(s) > 1),
        out(GetStdHandle(STD_OUTPUT_HANDLE), s.form == OutputForm::hostText,
            GetStdHandle(STD_ERROR_HANDLE)),
        progress(s.progress, GetStdHandle(STD_ERROR_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {}

  HostSettings settings;
  Platform& platform;
  bool readsAhead;
  DWORD cwdError = 0;
  HostLocation cwd = locateHostPath(workingDirectory(cwdError));
  DWORD drivesPresent = GetLogicalDrives();
  // Each drive letter the host has: its tree, with the layers the host
  // options put over it, under a DOS drive.
  DosDrives drives{[this](char letter) -> std::unique_ptr<HostTree> {
    if ((drivesPresent & (1u << (letter - 'A'))) == 0) return nullptr;
    return layerHostTree(std::make_unique<Win32Tree>(letter), settings,
                         [this](std::string_view where, std::string_view problem) {
                           platform.reportProblem(where, problem);
                         },
                         [this](const ArchiveSummary& summary) { platform.reportArchive(summary); });
  }};
  HostStdout out;
  HostProgress progress;
  HostConsole console;
  std::optional<std::string> tail;
  std::array<std::optional<std::string>, 26> currentDirs;

  Drive* drive(char letter) { return drives.drive(letter); }

  bool consoleReady() {
    if (!console.present()) return false;
    progress.beforeConsole();
    out.flush();
    return true;
  }
};

HostPlatform::HostPlatform(int argc, char** argv)
    : HostPlatform(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)),
                   HostSettings{}) {}

// The arguments are the C runtime's split of the command line; the DOS
// program takes the line as typed instead.
HostPlatform::HostPlatform(const std::vector<std::string>&, HostSettings settings)
    : state_(std::make_unique<State>(settings, *this)) {}

HostPlatform::~HostPlatform() = default;

bool HostPlatform::prepare(std::string& error) {
  if (state_->cwdError != 0) {
    error = "cannot access the working directory: " + systemMessage(state_->cwdError);
    return false;
  }
  if (state_->cwd.letter == 0) {
    error = "the working directory is on no drive letter (a network share?): map it to a drive";
    return false;
  }
  commandTail();
  return true;
}

std::string HostPlatform::commandTail() {
  if (!state_->tail) state_->tail = dosTailOf(afterProgramName(GetCommandLineW()));
  return *state_->tail;
}

uint8_t HostPlatform::currentDrive() {
  return state_->cwd.letter == 0 ? kDriveC : static_cast<uint8_t>(state_->cwd.letter - 'A' + 1);
}

std::string HostPlatform::currentDirectory(uint8_t drive) {
  if (drive < 1 || drive > 26) return "";
  char letter = static_cast<char>('A' + drive - 1);
  Drive* d = state_->drive(letter);
  if (!d) return "";
  std::optional<std::string>& known = state_->currentDirs[drive - 1];
  if (!known) {
    // The process's own directory for its drive; for another, the one the
    // shell keeps for it ("=D:" in the environment), else its root.
    HostLocation at = state_->cwd;
    if (at.letter != letter) {
      const wchar_t spec[] = {static_cast<wchar_t>(letter), L':', L'\0'};
      at = locateHostPath(fullPathOf(spec));
      if (at.letter != letter) at = HostLocation{letter, {}};
    }
    std::vector<std::string> names = d->dos.dosNamesOf(at.components);
    std::string dir;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) dir += '\\';
      dir += names[i];
    }
    known = dir;
  }
  return *known;
}

int64_t HostPlatform::clusterBytes(uint8_t drive, const std::string& startDir) {
  if (drive < 1 || drive > 26) return 0;
  int64_t bytes = state_->drives.clusterBytes(expandPath(*this, startDir));
  return bytes > 0 ? bytes : kFallbackClusterBytes;
}

DosDrives& HostPlatform::drives() { return state_->drives; }
ProgressLine& HostPlatform::progress() { return state_->progress; }
bool HostPlatform::readsAhead() const { return state_->readsAhead; }

void HostPlatform::writeOut(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.write(bytes);
}

void HostPlatform::flushOut() { state_->out.flush(); }

bool HostPlatform::stdoutIsDevice() { return state_->out.isConsole(); }

// Through standard output's writer, which keeps a report out of a listing
// line when both streams are one.
void HostPlatform::writeError(std::string_view line) {
  state_->progress.erase();
  state_->out.report(line);
}

void HostPlatform::writeHostError(std::string_view line) {
  state_->progress.erase();
  state_->out.report(line, true);
}

void HostPlatform::clearScreen() {
  if (state_->consoleReady()) state_->console.clear();
}

void HostPlatform::moveCursor(int column, int row) {
  if (state_->consoleReady()) state_->console.moveCursor(column, row);
}

void HostPlatform::waitKey() {
  if (state_->consoleReady()) state_->console.waitKey();
}

// The tone is the console's bell, as on a terminal; the wait that sets the
// tone's length is kept only where someone can hear it.
void HostPlatform::soundOn(int) {
  if (state_->consoleReady()) state_->console.bell();
}

void HostPlatform::delayMs(int milliseconds) {
  if (milliseconds > 0 && state_->console.present()) Sleep(static_cast<DWORD>(milliseconds));
}

void HostPlatform::soundOff() {}

void HostPlatform::writeRaw(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.writeRaw(bytes);
}

std::string HostPlatform::fileFailureReason(const std::string& dosPath) {
  std::string expanded = expandPath(*this, dosPath);
  if (expanded.size() < 2 || !state_->drive(expanded[0])) {
    return systemMessage(ERROR_PATH_NOT_FOUND);
  }
  DosDrives::Located at = state_->drives.locate(expanded);
  if (!at.drive) return systemMessage(ERROR_FILE_NOT_FOUND);
  if (at.found.entry->isDirectory()) return "Is a directory";
  return at.drive->tree->whyUnreadable(at.found.listing->dir(), at.found.entry->hostName);
}

}  // namespace paksniff
