// The POSIX host's session: drive C: is the root of the host's file system
// (the other letters hold nothing), the working directory and command tail
// from the process, the host's error texts, standard output's form from the
// terminal and the locale.
#include "platform/host/host_session.h"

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

#include "platform/dos/dos_drives.h"
#include "platform/posix/host_command_tail.h"
#include "platform/posix/posix_tree.h"

namespace paksniff {
namespace {

constexpr uint8_t kDriveC = 3;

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

class PosixSession : public HostSession {
 public:
  explicit PosixSession(const std::vector<std::string>& args) : args_(args) {
    // A closed pipe is reported by the write that fails, which stops the run.
    signal(SIGPIPE, SIG_IGN);
  }

  HostStream standardOutput() override { return STDOUT_FILENO; }
  HostStream standardError() override { return STDERR_FILENO; }
  bool hostTextByDefault() override { return isatty(STDOUT_FILENO) == 1 || localeIsUtf8(); }

  std::unique_ptr<HostTree> treeOf(char letter) override {
    if (letter != 'C') return nullptr;
    return std::make_unique<PosixTree>();
  }
  bool knowsDrive(uint8_t drive) override { return drive == kDriveC; }

  bool prepare(DosDrives& drives, std::string& tail, std::string& error,
               std::vector<std::string>& notices) override {
    if (hostCwd_.empty()) {
      error = std::string("cannot access the working directory: ") + std::strerror(cwdError_);
      return false;
    }
    CommandTail made = buildCommandTail(args_, drives.drive('C')->dos, hostCwd_);
    if (!made.error.empty()) {
      error = made.error;
      return false;
    }
    tail = made.tail;
    notices = made.notices;
    return true;
  }

  std::string commandTail(DosDrives& drives) override {
    return buildCommandTail(args_, drives.drive('C')->dos, hostCwd_).tail;
  }

  uint8_t currentDrive() override { return kDriveC; }

  std::vector<std::string> currentDirectory(char) override { return splitHostPath(hostCwd_); }

  std::string unopenedReason(Unopened why) override {
    return std::strerror(why == Unopened::directory ? EISDIR : ENOENT);
  }

  void sleepMs(int milliseconds) override {
    struct timespec wait {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }

  // Threads that decode archives each take a heap of the C library's, and
  // glibc keeps in each what was freed, up to twice the largest block it
  // ever mapped: a decoder's window (a bzip2 stream's 3.5 MiB) freed on each
  // thread stays held. A fixed threshold maps such blocks and unmaps them
  // when freed.
  void boundThreadHeaps() override {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  }

 private:
  std::vector<std::string> args_;
  int cwdError_ = 0;
  std::string hostCwd_ = hostWorkingDirectory(cwdError_);
};

}  // namespace

std::unique_ptr<HostSession> makeHostSession(const std::vector<std::string>& args) {
  return std::make_unique<PosixSession>(args);
}

}  // namespace paksniff
