// HostPlatform, the same on every host: the DOS drives over the trees of
// the host's session (searches, attributes, opens, read-ahead hints), with the layers the host options put over them,
// standard output, standard error with its progress line, and the console.
// What differs between hosts is the session's (host_session.h).
#include "platform/host/host_platform.h"

#include <array>
#include <optional>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_path.h"
#include "platform/host/host_console.h"
#include "platform/host/host_progress.h"
#include "platform/host/host_session.h"
#include "platform/host/host_stdout.h"
#include "platform/host/tree_layers.h"

namespace paksniff {
namespace {

constexpr int64_t kFallbackClusterBytes = 512;

bool writesHostText(OutputForm form, HostSession& session) {
  switch (form) {
    case OutputForm::hostText:
      return true;
    case OutputForm::dosBytes:
      return false;
    case OutputForm::automatic:
      break;
  }
  return session.hostTextByDefault();
}

}  // namespace

struct HostPlatform::State {
  State(const std::vector<std::string>& args, const HostSettings& s, Platform& p)
      : session(makeHostSession(args)),
        settings(s),
        platform(p),
        readsAhead(readAheadThreads(s) > 1),
        out(session->standardOutput(), writesHostText(s.form, *session), session->standardError()),
        progress(s.progress, session->standardError(), session->standardOutput()) {
    if (s.archives && readsAhead) session->boundThreadHeaps();
  }

  std::unique_ptr<HostSession> session;
  HostSettings settings;
  Platform& platform;
  bool readsAhead;
  // Each drive letter the host has: its tree, with the layers the host
  // options put over it, under a DOS drive.
  DosDrives drives{[this](char letter) -> std::unique_ptr<HostTree> {
    std::unique_ptr<HostTree> tree = session->treeOf(letter);
    if (!tree) return nullptr;
    return layerHostTree(std::move(tree), settings,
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
    : state_(std::make_unique<State>(args, settings, *this)) {}

HostPlatform::~HostPlatform() = default;

bool HostPlatform::prepare(std::string& error) {
  std::string tail;
  std::vector<std::string> notices;
  if (!state_->session->prepare(state_->drives, tail, error, notices)) return false;
  state_->tail = tail;
  for (const std::string& notice : notices) reportHostError(notice);
  return true;
}

std::string HostPlatform::commandTail() {
  if (!state_->tail) state_->tail = state_->session->commandTail(state_->drives);
  return *state_->tail;
}

uint8_t HostPlatform::currentDrive() { return state_->session->currentDrive(); }

std::string HostPlatform::currentDirectory(uint8_t drive) {
  if (drive < 1 || drive > 26) return "";
  char letter = static_cast<char>('A' + drive - 1);
  DosDrives::Drive* d = state_->drives.drive(letter);
  if (!d) return "";
  std::optional<std::string>& known = state_->currentDirs[drive - 1];
  if (!known) {
    std::vector<std::string> names = d->dos.dosNamesOf(state_->session->currentDirectory(letter));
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
  if (!state_->session->knowsDrive(drive)) return 0;
  int64_t bytes = state_->drives.clusterBytes(expandPath(*this, startDir));
  return bytes > 0 ? bytes : kFallbackClusterBytes;
}

// The services over the DOS drives: searches, attributes, opens, the
// read-ahead hints and what --json asks of directories and files.
std::unique_ptr<DirSearch> HostPlatform::findFirst(const std::string& pathPattern, uint8_t attrMask,
                                                   SearchNeeds needs) {
  state_->progress.countSearchIn(std::string_view(pathPattern).substr(0, pathPattern.rfind('\\') + 1));
  return state_->drives.search(expandPath(*this, pathPattern), attrMask, needs);
}

std::optional<uint8_t> HostPlatform::fileAttributes(const std::string& path) {
  return state_->drives.attributes(expandPath(*this, path));
}

std::unique_ptr<File> HostPlatform::openRead(const std::string& path) {
  std::unique_ptr<File> file = state_->drives.open(expandPath(*this, path), path);
  if (file) state_->progress.countFile();
  return file;
}

void HostPlatform::expectOpens(const std::vector<std::string>& paths,
                               const ReadAhead& readAhead) {
  if (state_->readsAhead) state_->drives.expectOpens(expandPaths(*this, paths), paths, readAhead);
}

void HostPlatform::expectSearches(const std::vector<std::string>& dirPaths) {
  if (state_->readsAhead) state_->drives.expectSearches(expandPaths(*this, dirPaths));
}

std::optional<HostDirectoryInfo> HostPlatform::hostDirectory(const std::string& dosDir) {
  return state_->drives.directoryInfo(expandPath(*this, dosDir));
}

std::optional<HostFileInfo> HostPlatform::hostFileInfo(const std::string& dosPath) {
  return state_->drives.fileInfo(expandPath(*this, dosPath));
}

void HostPlatform::writeOut(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.write(bytes);
}

void HostPlatform::flushOut() { state_->out.flush(); }

bool HostPlatform::stdoutIsDevice() { return state_->out.isDevice(); }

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

// There is no speaker to tune: the tone is the console's bell, and the wait
// that sets the tone's length is kept only where someone can hear it.
void HostPlatform::soundOn(int) {
  if (state_->consoleReady()) state_->console.bell();
}

void HostPlatform::delayMs(int milliseconds) {
  if (milliseconds > 0 && state_->console.present()) state_->session->sleepMs(milliseconds);
}

void HostPlatform::soundOff() {}

// Machine-readable output: bytes the stdout writer leaves as they are.
void HostPlatform::writeRaw(std::string_view bytes) {
  state_->progress.beforeStdout();
  state_->out.writeRaw(bytes);
}

std::string HostPlatform::fileFailureReason(const std::string& dosPath) {
  std::string expanded = expandPath(*this, dosPath);
  if (expanded.size() < 2 || !state_->drives.drive(expanded[0])) {
    return state_->session->unopenedReason(Unopened::noDrive);
  }
  DosDrives::Located at = state_->drives.locate(expanded);
  if (!at.drive) return state_->session->unopenedReason(Unopened::noFile);
  if (at.found.entry->isDirectory()) return state_->session->unopenedReason(Unopened::directory);
  return at.drive->tree->whyUnreadable(at.found.listing->dir(), at.found.entry->hostName);
}

}  // namespace paksniff
