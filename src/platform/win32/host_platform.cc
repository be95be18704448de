// HostPlatform on Windows: a DOS drive over each drive letter of the host,
// the current drive and each drive's current directory from the process,
// the command tail as typed, standard output per output form, standard
// error with its progress line, and the console.
#include "platform/host_platform.h"

#include <windows.h>

#include <array>

#include "platform/dos_drive.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/fat_time.h"
#include "platform/tree_layers.h"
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

// One drive letter: its tree (with the layers the host options put over
// it) and the DOS drive above.
struct Drive {
  Drive(char letter, const HostSettings& settings)
      : tree(layerHostTree(std::make_unique<Win32Tree>(letter), settings)), dos(*tree) {}
  std::unique_ptr<HostTree> tree;
  DosDrive dos;
};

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

// Each DOS drive answers for "C:", the one drive it knows; the host names
// the drive a path is on by the DOS drive it hands the path to.
std::string onDriveC(std::string expanded) {
  if (expanded.size() >= 2 && expanded[1] == ':') expanded[0] = 'C';
  return expanded;
}

char letterOf(const std::string& expanded) {
  if (expanded.size() < 2 || expanded[1] != ':') return 0;
  char letter = expanded[0];
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// The search of a drive letter the host has none for.
struct NoEntries : DirSearch {
  bool next(FindEntry&) override { return false; }
};

}  // namespace

struct HostPlatform::State {
  explicit State(const HostSettings& s)
      : settings(s),
        readsAhead(readAheadThreads(s) > 1),
        out(GetStdHandle(STD_OUTPUT_HANDLE), s.form == OutputForm::hostText),
        progress(s.progress, GetStdHandle(STD_ERROR_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)) {}

  HostSettings settings;
  bool readsAhead;
  DWORD cwdError = 0;
  HostLocation cwd = locateHostPath(workingDirectory(cwdError));
  DWORD drivesPresent = GetLogicalDrives();
  std::array<std::unique_ptr<Drive>, 26> drives;
  HostStdout out;
  HostProgress progress;
  HostConsole console;
  std::optional<std::string> tail;
  std::array<std::optional<std::string>, 26> currentDirs;
  std::string lastCounted;  // the directory last counted for the progress line

  // The drive of a letter, made at its first use; nullptr for a letter the
  // host has no drive for.
  Drive* drive(char letter) {
    if (letter < 'A' || letter > 'Z') return nullptr;
    size_t index = static_cast<size_t>(letter - 'A');
    if ((drivesPresent & (1u << index)) == 0) return nullptr;
    if (!drives[index]) drives[index] = std::make_unique<Drive>(letter, settings);
    return drives[index].get();
  }

  DosDrive::Found find(Platform& platform, const std::string& path) {
    std::string expanded = expandPath(platform, path);
    Drive* d = drive(letterOf(expanded));
    if (!d) return {};
    return d->dos.locate(onDriveC(expanded));
  }

  std::shared_ptr<const DosListing> directory(Platform& platform, const std::string& dosDir,
                                              Drive*& d) {
    DosLocation at = locateDosPath(expandPath(platform, dosDir));
    d = drive(at.drive);
    if (!d) return nullptr;
    if (!at.name.empty()) at.directories.push_back(at.name);
    return d->dos.directory(at.directories);
  }

  std::unique_ptr<DirSearch> search(Platform& platform, const std::string& pathPattern,
                                    uint8_t attrMask, SearchKind kind) {
    std::string_view dirText =
        std::string_view(pathPattern).substr(0, pathPattern.rfind('\\') + 1);
    if (dirText != lastCounted) {
      lastCounted = dirText;
      progress.countDirectory();
    }
    std::string expanded = expandPath(platform, pathPattern);
    Drive* d = drive(letterOf(expanded));
    // A search of a drive that is not there finds nothing, as DOS's does.
    if (!d) return std::make_unique<NoEntries>();
    return d->dos.search(onDriveC(expanded), attrMask, kind);
  }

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
    : state_(std::make_unique<State>(settings)) {}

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
  Drive* d = state_->drive(static_cast<char>('A' + drive - 1));
  if (!d) return 0;
  DosLocation at = locateDosPath(expandPath(*this, startDir));
  if (!at.name.empty()) at.directories.push_back(at.name);
  std::shared_ptr<const DosListing> dir = d->dos.nearestDirectory(at.directories);
  int64_t bytes = dir ? d->tree->clusterBytes(dir->dir()) : 0;
  return bytes > 0 ? bytes : kFallbackClusterBytes;
}

std::unique_ptr<DirSearch> HostPlatform::findFirst(const std::string& pathPattern, uint8_t attrMask,
                                                   SearchNeeds needs) {
  return state_->search(*this, pathPattern, attrMask,
                        needs == SearchNeeds::names ? SearchKind::names : SearchKind::full);
}

std::optional<uint8_t> HostPlatform::fileAttributes(const std::string& path) {
  DosDrive::Found found = state_->find(*this, path);
  const DosEntry* entry = found.listing ? found.listing->completed(found.entry) : nullptr;
  if (!entry) return std::nullopt;
  return entry->attr;
}

std::unique_ptr<File> HostPlatform::openRead(const std::string& path) {
  std::string expanded = expandPath(*this, path);
  Drive* d = state_->drive(letterOf(expanded));
  if (!d) return nullptr;
  DosDrive::Found found = d->dos.locate(onDriveC(expanded));
  if (!found.entry || found.entry->isDirectory()) return nullptr;
  state_->progress.countFile();
  return d->tree->openFile(found.listing->dir(), found.entry->hostName, path);
}

void HostPlatform::expectOpens(const std::vector<std::string>& paths,
                               const ReadAhead& readAhead) {
  if (!state_->readsAhead || paths.empty()) return;
  // The files of one pass lie in one directory, on one drive.
  Drive* d = state_->drive(letterOf(expandPath(*this, paths.front())));
  if (!d) return;
  std::shared_ptr<HostDir> dir;
  std::vector<HostTree::Expected> files;
  files.reserve(paths.size());
  for (const std::string& path : paths) {
    std::string expanded = expandPath(*this, path);
    if (state_->drive(letterOf(expanded)) != d) break;
    DosDrive::Found found = d->dos.locate(onDriveC(expanded));
    if (!found.entry || found.entry->isDirectory()) continue;
    if (!dir) dir = found.listing->dirHandle();
    if (found.listing->dirHandle() != dir) break;
    files.push_back({found.entry->hostName, path});
  }
  if (dir) d->tree->expectFiles(std::move(dir), std::move(files), readAhead);
}

void HostPlatform::writeOut(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.write(bytes);
}

void HostPlatform::flushOut() { state_->out.flush(); }

bool HostPlatform::stdoutIsDevice() { return state_->out.isConsole(); }

void HostPlatform::writeError(std::string_view line) {
  state_->progress.erase();
  writeErrorLine(GetStdHandle(STD_ERROR_HANDLE), line);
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

std::optional<HostDirectoryInfo> HostPlatform::hostDirectory(const std::string& dosDir) {
  Drive* d = nullptr;
  std::shared_ptr<const DosListing> dir = state_->directory(*this, dosDir, d);
  if (!dir) return std::nullopt;
  HostDirectoryInfo info;
  info.hostPath = d->tree->hostPath(dir->dir());
  if (!dir->readable()) info.failure = dir->failure();
  return info;
}

std::optional<HostFileInfo> HostPlatform::hostFileInfo(const std::string& dosPath) {
  std::string expanded = expandPath(*this, dosPath);
  Drive* d = state_->drive(letterOf(expanded));
  if (!d) return std::nullopt;
  DosDrive::Found found = d->dos.locate(onDriveC(expanded));
  if (!found.entry || found.entry->isDirectory()) return std::nullopt;
  HostFileInfo info;
  info.hostName = found.entry->hostName;
  // The time the listing packed its stamp from, when it has looked.
  const DosEntry* entry = found.listing->completed(found.entry);
  if (!entry) return info;
  std::optional<LocalTime> local = localTime(entry->mtime);
  if (!local) return info;
  info.mtime = entry->mtime;
  info.utcOffset = local->utcOffset;
  return info;
}

std::string HostPlatform::fileFailureReason(const std::string& dosPath) {
  std::string expanded = expandPath(*this, dosPath);
  Drive* d = state_->drive(letterOf(expanded));
  if (!d) return systemMessage(ERROR_PATH_NOT_FOUND);
  DosDrive::Found found = d->dos.locate(onDriveC(expanded));
  if (!found.entry) return systemMessage(ERROR_FILE_NOT_FOUND);
  if (found.entry->isDirectory()) return "Is a directory";
  return d->tree->whyUnreadable(found.listing->dir(), found.entry->hostName);
}

}  // namespace paksniff
