#include "platform/host_platform.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/host_command_tail.h"
#include "platform/host_console.h"
#include "platform/host_dos_names.h"
#include "platform/host_file_details.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_progress.h"
#include "platform/host_stdout.h"
#include "platform/host_tree.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {
namespace {

constexpr uint8_t kDriveC = 3;
constexpr int64_t kFallbackClusterBytes = 512;

// Entries of one listing that match a pattern and an attribute mask. The
// listing stays alive with the search even when the walk moves on. An entry
// is looked at on the host only once it matches; a search for directories
// alone passes over the files unseen.
class HostSearch : public DirSearch {
 public:
  // What a search reports: everything in full, directories alone, or
  // entries whose size, time and read-only bit the caller does not read.
  enum class Kind { full, directories, names };

  HostSearch(std::shared_ptr<const HostDirectory> dir, std::string pattern, uint8_t attrMask,
             Kind kind)
      : dir_(std::move(dir)), pattern_(std::move(pattern)), attrMask_(attrMask), kind_(kind) {}

  bool next(FindEntry& entry) override {
    if (!dir_) return false;
    const uint8_t special = attr::hidden | attr::system | attr::directory | attr::volume;
    while (index_ < dir_->count()) {
      size_t at = index_++;
      const HostEntry& listed = dir_->listedAt(at);
      if (kind_ == Kind::directories && !listed.isDirectory()) continue;
      if ((listed.attr & special & ~attrMask_) != 0) continue;
      if (!matchesDosWildcard(pattern_, listed.dosName)) continue;
      if (kind_ == Kind::names && listed.detail == HostEntry::Detail::pending) {
        entry = FindEntry{listed.dosName, listed.attr, 0, 0};
        return true;
      }
      const HostEntry* e = dir_->reportedAt(at);
      if (e == nullptr) continue;
      entry = FindEntry{e->dosName, e->attr, e->size, e->time};
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const HostDirectory> dir_;
  std::string pattern_;
  uint8_t attrMask_;
  Kind kind_;
  size_t index_ = 0;
};

// The working directory, or the host's reason why there is none (it was
// removed while a shell stood in it).
std::string hostWorkingDirectory(int& error) {
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) {
    error = errno;
    return "";
  }
  error = 0;
  std::string result = cwd;
  std::free(cwd);
  return result;
}

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8. The
// program itself stays in the C locale.
bool localeIsUtf8() {
  const char* chosen = setlocale(LC_CTYPE, "");
  bool utf8 = false;
  if (chosen != nullptr) {
    std::string codeset = nl_langinfo(CODESET);
    utf8 = codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8";
  }
  setlocale(LC_CTYPE, "C");
  return utf8;
}

bool writesHostText(OutputForm form) {
  switch (form) {
    case OutputForm::hostText:
      return true;
    case OutputForm::dosBytes:
      return false;
    case OutputForm::automatic:
      break;
  }
  return isatty(STDOUT_FILENO) == 1 || localeIsUtf8();
}

}  // namespace

struct HostPlatform::State {
  explicit State(const HostSettings& s)
      : settings(s),
        out(STDOUT_FILENO, writesHostText(s.form)),
        progress(s.progress, STDERR_FILENO, STDOUT_FILENO) {}

  std::vector<std::string> args;
  HostSettings settings;
  int cwdError = 0;
  std::string hostCwd = hostWorkingDirectory(cwdError);
  HostTree tree;
  HostStdout out;
  HostProgress progress;
  HostConsole console;
  std::optional<std::string> tail;
  std::string lastCounted;  // the directory last counted for the progress line
  std::optional<std::string> currentDir;

  // The listing entry a full DOS path names on drive C:, with its directory,
  // as the listing knows it: a file may not have been looked at yet.
  struct Found {
    std::shared_ptr<const HostDirectory> dir;
    const HostEntry* entry = nullptr;
  };
  // The last path found, for the attribute query and the open that follow
  // each other for every file; forgotten whenever anything else walks the
  // tree, so it always answers what a new look would.
  std::optional<std::string> lastPath;
  Found lastFound;
  // The directory of the last walk, by the text before the last '\' of the
  // path as the caller wrote it: the next path that names a file there
  // needs no walk. Each walk replaces it, the walks of other kinds forget it.
  std::string lastDirText;
  std::shared_ptr<const HostDirectory> lastDir;

  Found find(Platform& platform, const std::string& path) {
    if (lastPath && *lastPath == path) return lastFound;
    lastFound = locate(platform, path);
    lastPath = path;
    return lastFound;
  }
  void forgetWalks() {
    lastPath.reset();
    lastFound = {};
    lastDir.reset();
  }

  // The text up to the last '\' of a path whose last component is a plain
  // name (not empty, "." or ".."): the path expands to what that text
  // expands to, followed by the name.
  static std::optional<std::string_view> directoryText(std::string_view path) {
    size_t cut = path.rfind('\\');
    if (cut == std::string_view::npos) return std::nullopt;
    std::string_view name = path.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return path.substr(0, cut + 1);
  }

  std::shared_ptr<const HostDirectory> walk(const std::vector<std::string>& directories,
                                            std::string_view path) {
    std::shared_ptr<const HostDirectory> dir = tree.directory(directories);
    std::optional<std::string_view> text = directoryText(path);
    lastDir = text ? dir : nullptr;
    if (lastDir) lastDirText = *text;
    return dir;
  }

  Found locate(Platform& platform, const std::string& path) {
    std::optional<std::string_view> text = directoryText(path);
    if (text && lastDir && *text == lastDirText) {
      std::string name = upcaseText(std::string_view(path).substr(text->size()));
      return {lastDir, lastDir->findDosListed(name)};
    }
    DosLocation at = locateDosPath(expandPath(platform, path));
    if (at.drive != 'C') return {};
    if (at.name.empty()) {  // "C:\GAMES\" names the directory GAMES
      if (at.directories.empty()) return {};
      at.name = at.directories.back();
      at.directories.pop_back();
    }
    Found found;
    found.dir = walk(at.directories, path);
    if (found.dir) found.entry = found.dir->findDosListed(upcaseText(at.name));
    if (found.entry && found.entry->isDotEntry()) found.entry = nullptr;
    return found;
  }

  std::unique_ptr<DirSearch> search(Platform& platform, const std::string& pathPattern,
                                    uint8_t attrMask, HostSearch::Kind kind) {
    lastPath.reset();
    lastFound = {};
    DosLocation at = locateDosPath(expandPath(platform, pathPattern));
    std::shared_ptr<const HostDirectory> dir;
    if (at.drive == 'C') dir = walk(at.directories, pathPattern);
    // The subdirectory scan and the passes search one directory in turn.
    std::string_view dirText = std::string_view(pathPattern).substr(0, pathPattern.rfind('\\') + 1);
    if (dir && dirText != lastCounted) {
      lastCounted = dirText;
      progress.countDirectory();
    }
    return std::make_unique<HostSearch>(std::move(dir), std::move(at.name), attrMask, kind);
  }

  // Standard output first, so that what it holds shows before the console acts.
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

HostPlatform::HostPlatform(const std::vector<std::string>& args, HostSettings settings)
    : state_(std::make_unique<State>(settings)) {
  // A closed pipe is reported by the write that fails, which stops the run.
  signal(SIGPIPE, SIG_IGN);
  state_->args = args;
}

bool HostPlatform::prepare(std::string& error) {
  if (state_->hostCwd.empty()) {
    error = std::string("cannot access the working directory: ") + std::strerror(state_->cwdError);
    return false;
  }
  state_->forgetWalks();
  CommandTail made = buildCommandTail(state_->args, state_->tree, state_->hostCwd);
  if (!made.error.empty()) {
    error = made.error;
    return false;
  }
  state_->tail = made.tail;
  for (const std::string& notice : made.notices) reportError(notice);
  return true;
}

void HostPlatform::reportError(std::string_view message) {
  writeErrorLine(STDERR_FILENO, std::string("paksniff: ") + std::string(message));
}

HostPlatform::~HostPlatform() = default;

std::string HostPlatform::commandTail() {
  if (!state_->tail) {
    state_->forgetWalks();
    state_->tail = buildCommandTail(state_->args, state_->tree, state_->hostCwd).tail;
  }
  return *state_->tail;
}

uint8_t HostPlatform::currentDrive() { return kDriveC; }

std::string HostPlatform::currentDirectory(uint8_t drive) {
  if (drive != kDriveC) return "";
  if (!state_->currentDir) {
    std::vector<std::string> host = splitHostPath(state_->hostCwd);
    state_->forgetWalks();
    std::vector<std::string> names = state_->tree.mapHostPath(host);
    std::string dir;
    for (size_t i = 0; i < host.size(); ++i) {
      if (i > 0) dir += '\\';
      // A component the search does not report still gets a DOS name.
      dir += i < names.size() ? names[i] : assignDosNames({host[i]})[0];
    }
    state_->currentDir = dir;
  }
  return *state_->currentDir;
}

int64_t HostPlatform::clusterBytes(uint8_t drive, const std::string& startDir) {
  if (drive != kDriveC) return 0;
  std::string path = expandPath(*this, startDir);
  DosLocation at = locateDosPath(path);
  if (!at.name.empty()) at.directories.push_back(at.name);
  state_->forgetWalks();
  std::shared_ptr<const HostDirectory> dir = state_->tree.nearestDirectory(at.directories);
  struct statvfs fs;
  if (!dir || fstatvfs(dir->fd(), &fs) != 0) return kFallbackClusterBytes;
  if (fs.f_frsize > 0) return static_cast<int64_t>(fs.f_frsize);
  if (fs.f_bsize > 0) return static_cast<int64_t>(fs.f_bsize);
  return kFallbackClusterBytes;
}

std::unique_ptr<DirSearch> HostPlatform::findFirst(const std::string& pathPattern, uint8_t attrMask) {
  return state_->search(*this, pathPattern, attrMask, HostSearch::Kind::full);
}

std::unique_ptr<DirSearch> HostPlatform::findDirectories(const std::string& pathPattern,
                                                         uint8_t attrMask) {
  return state_->search(*this, pathPattern, attrMask, HostSearch::Kind::directories);
}

std::unique_ptr<DirSearch> HostPlatform::findNames(const std::string& pathPattern,
                                                   uint8_t attrMask) {
  return state_->search(*this, pathPattern, attrMask, HostSearch::Kind::names);
}

bool HostPlatform::canAssign(const std::string& path) {
  return !path.empty() && path.size() <= kMaxPathLength + 12;
}

std::optional<uint8_t> HostPlatform::fileAttributes(const std::string& path) {
  State::Found found = state_->find(*this, path);
  const HostEntry* entry = found.dir ? found.dir->completed(found.entry) : nullptr;
  if (!entry) return std::nullopt;
  return entry->attr;
}

std::unique_ptr<File> HostPlatform::openRead(const std::string& path) {
  State::Found found = state_->find(*this, path);
  if (!found.entry || found.entry->isDirectory()) return nullptr;
  state_->progress.countFile();
  return openHostFile(found.dir->fd(), found.entry->hostName, path);
}

void HostPlatform::writeOut(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.write(bytes);
}

void HostPlatform::flushOut() { state_->out.flush(); }

bool HostPlatform::stdoutIsDevice() { return state_->out.isTerminal(); }

void HostPlatform::writeError(std::string_view line) {
  state_->progress.erase();
  writeErrorLine(STDERR_FILENO, line);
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

// The terminal has no speaker to tune: the tone is its bell, and the wait
// that sets the tone's length is kept only where someone can hear it.
void HostPlatform::soundOn(int) {
  if (state_->consoleReady()) state_->console.bell();
}

void HostPlatform::delayMs(int milliseconds) {
  if (milliseconds <= 0 || !state_->console.present()) return;
  struct timespec wait {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void HostPlatform::soundOff() {}

// Machine-readable output: bytes the stdout writer leaves as they are,
// and what the host knows of the directories and files of the walk.
void HostPlatform::writeRaw(std::string_view bytes) { state_->out.writeRaw(bytes); }

std::optional<HostDirectoryInfo> HostPlatform::hostDirectory(const std::string& dosDir) {
  DosLocation at = locateDosPath(expandPath(*this, dosDir));
  if (at.drive != 'C') return std::nullopt;
  if (!at.name.empty()) at.directories.push_back(at.name);
  state_->forgetWalks();
  std::shared_ptr<const HostDirectory> dir = state_->tree.directory(at.directories);
  if (!dir) return std::nullopt;
  HostDirectoryInfo info;
  info.hostPath = hostPathOfDirectory(dir->fd());
  if (!dir->listed()) info.failure = directoryReadFailure(dir->fd());
  return info;
}

std::optional<HostFileInfo> HostPlatform::hostFileInfo(const std::string& dosPath) {
  State::Found found = state_->find(*this, dosPath);
  if (!found.entry || found.entry->isDirectory()) return std::nullopt;
  return describeHostFile(found.dir->fd(), found.entry->hostName);
}

std::string HostPlatform::fileFailureReason(const std::string& dosPath) {
  State::Found found = state_->find(*this, dosPath);
  if (!found.entry) return std::strerror(ENOENT);
  if (found.entry->isDirectory()) return std::strerror(EISDIR);
  return hostFileFailure(found.dir->fd(), found.entry->hostName);
}

}  // namespace paksniff
