// HostPlatform on POSIX: the DOS drive over the host's file system, the
// working directory and command tail from the process, standard output,
// standard error with its progress line, and the controlling terminal.
#include "platform/host_platform.h"

#include <langinfo.h>
#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_drive.h"
#include "platform/dos_drives.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/fat_time.h"
#include "platform/posix/host_command_tail.h"
#include "platform/posix/host_console.h"
#include "platform/posix/host_progress.h"
#include "platform/posix/host_stdout.h"
#include "platform/posix/posix_tree.h"
#include "platform/tree_layers.h"
#include "shared/cp437.h"
#include "shared/types.h"

namespace paksniff {
namespace {

constexpr uint8_t kDriveC = 3;
constexpr int64_t kFallbackClusterBytes = 512;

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

// Threads that decode archives each take a heap of the C library's, and
// glibc keeps in each what was freed, up to twice the largest block it ever
// mapped: a decoder's window (a bzip2 stream's 3.5 MiB) freed on each thread
// stays held. A fixed threshold maps such blocks and unmaps them when freed.
void boundThreadHeaps() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace

struct HostPlatform::State {
  State(const HostSettings& s, Platform& platform)
      : readsAhead(readAheadThreads(s) > 1),
        // Drive C: is the host's root; the other letters hold nothing.
        drives([s, &platform](char letter) -> std::unique_ptr<HostTree> {
          if (letter != 'C') return nullptr;
          return layerHostTree(std::make_unique<PosixTree>(), s,
                               [&platform](std::string_view where, std::string_view problem) {
                                 platform.reportProblem(where, problem);
                               },
                               [&platform](const ArchiveSummary& summary) { platform.reportArchive(summary); });
        }),
        out(STDOUT_FILENO, writesHostText(s.form), STDERR_FILENO),
        progress(s.progress, STDERR_FILENO, STDOUT_FILENO) {
    if (s.archives && readsAhead) boundThreadHeaps();
  }

  std::vector<std::string> args;
  int cwdError = 0;
  std::string hostCwd = hostWorkingDirectory(cwdError);
  bool readsAhead;
  DosDrives drives;
  DosDrive& drive = drives.drive('C')->dos;
  HostStdout out;
  HostProgress progress;
  HostConsole console;
  std::optional<std::string> tail;
  std::optional<std::string> currentDir;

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
    : state_(std::make_unique<State>(settings, *this)) {
  // A closed pipe is reported by the write that fails, which stops the run.
  signal(SIGPIPE, SIG_IGN);
  state_->args = args;
}

HostPlatform::~HostPlatform() = default;

bool HostPlatform::prepare(std::string& error) {
  if (state_->hostCwd.empty()) {
    error = std::string("cannot access the working directory: ") + std::strerror(state_->cwdError);
    return false;
  }
  CommandTail made = buildCommandTail(state_->args, state_->drive, state_->hostCwd);
  if (!made.error.empty()) {
    error = made.error;
    return false;
  }
  state_->tail = made.tail;
  for (const std::string& notice : made.notices) reportHostError(notice);
  return true;
}

std::string HostPlatform::commandTail() {
  if (!state_->tail) {
    state_->tail = buildCommandTail(state_->args, state_->drive, state_->hostCwd).tail;
  }
  return *state_->tail;
}

uint8_t HostPlatform::currentDrive() { return kDriveC; }

std::string HostPlatform::currentDirectory(uint8_t drive) {
  if (drive != kDriveC) return "";
  if (!state_->currentDir) {
    std::vector<std::string> names = state_->drive.dosNamesOf(splitHostPath(state_->hostCwd));
    std::string dir;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) dir += '\\';
      dir += names[i];
    }
    state_->currentDir = dir;
  }
  return *state_->currentDir;
}

int64_t HostPlatform::clusterBytes(uint8_t drive, const std::string& startDir) {
  if (drive != kDriveC) return 0;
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

bool HostPlatform::stdoutIsDevice() { return state_->out.isTerminal(); }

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
void HostPlatform::writeRaw(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.writeRaw(bytes);
}

std::string HostPlatform::fileFailureReason(const std::string& dosPath) {
  DosDrives::Located at = state_->drives.locate(expandPath(*this, dosPath));
  if (!at.drive) return std::strerror(ENOENT);
  if (at.found.entry->isDirectory()) return std::strerror(EISDIR);
  return at.drive->tree->whyUnreadable(at.found.listing->dir(), at.found.entry->hostName);
}

}  // namespace paksniff
