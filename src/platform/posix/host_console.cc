#include "platform/host/host_console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/posix/terminal_signals.h"

namespace paksniff {
namespace {

// The signals that end a run; while a key is awaited or a progress line is
// shown, each first puts the terminal back as the run found it, then takes
// its usual effect.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the signal handlers need: the terminal's settings while it is in raw
// mode, and the descriptor of the progress line while one is shown (-1
// when none). Each flag is set after what it guards and cleared before it
// changes.
volatile sig_atomic_t rawActive = 0;
int rawFd = -1;
struct termios savedSettings;
struct termios rawSettings;
volatile sig_atomic_t progressFd = -1;

extern "C" void restoreAndReraise(int signal) {
  int shown = progressFd;
  if (shown >= 0) {
    // Carriage return and clear to the end of the line, as the line's own
    // erasing does.
    static const char kErase[] = "\r\x1b[K";
    ssize_t ignored = ::write(shown, kErase, sizeof kErase - 1);
    (void)ignored;
    progressFd = -1;
  }
  if (rawActive) tcsetattr(rawFd, TCSANOW, &savedSettings);
  rawActive = 0;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered once the handler returns
}

// The handler for every ending signal that has its default action (one
// ignored or handled by whoever runs us stays so), installed when the first
// progress line is drawn and kept for the rest of the run.
void installForProgress() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : kEndingSignals) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
    struct sigaction handler {};
    handler.sa_handler = restoreAndReraise;
    sigemptyset(&handler.sa_mask);
    sigaction(signal, &handler, nullptr);
  }
}

// A stop (C-z) during a key wait: the terminal goes back to the shell as it
// was found, and raw mode comes back when the run is continued.
extern "C" void suspendRestoringTerminal(int signal) {
  const int savedErrno = errno;
  if (rawActive) tcsetattr(rawFd, TCSANOW, &savedSettings);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction self;
  sigaction(signal, &stop, &self);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);  // the process stops here until it is continued
  sigaction(signal, &self, nullptr);
  if (rawActive) tcsetattr(rawFd, TCSANOW, &rawSettings);
  errno = savedErrno;
}

// Raw mode for one key wait: entered on construction, left on destruction,
// with the ending signals routed through restoreAndReraise meanwhile.
class RawMode {
 public:
  RawMode(int fd, const struct termios& saved) {
    savedSettings = saved;
    rawFd = fd;
    for (size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction handler {};
      handler.sa_handler = restoreAndReraise;
      sigemptyset(&handler.sa_mask);
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      installed_[i] = previous_[i].sa_handler != SIG_IGN &&
                      sigaction(kEndingSignals[i], &handler, nullptr) == 0;
    }
    struct sigaction suspend {};
    suspend.sa_handler = suspendRestoringTerminal;
    sigemptyset(&suspend.sa_mask);
    sigaction(SIGTSTP, nullptr, &previousStop_);
    stopInstalled_ = previousStop_.sa_handler != SIG_IGN &&
                     sigaction(SIGTSTP, &suspend, nullptr) == 0;
    rawSettings = saved;
    rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    rawActive = 1;
    active_ = tcsetattr(fd, TCSANOW, &rawSettings) == 0;
  }
  ~RawMode() {
    tcsetattr(rawFd, TCSANOW, &savedSettings);
    rawActive = 0;
    for (size_t i = 0; i < kSignalCount; ++i) {
      if (installed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    if (stopInstalled_) sigaction(SIGTSTP, &previousStop_, nullptr);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  struct sigaction previous_[kSignalCount];
  bool installed_[kSignalCount] = {};
  struct sigaction previousStop_;
  bool stopInstalled_ = false;
  bool active_ = false;
};

// Writes to the terminal, which is not standard output: its failures stop
// nothing.
void send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void progressLineShown(int fd) {
  installForProgress();
  progressFd = fd;
}

void progressLineErased() { progressFd = -1; }

HostConsole::~HostConsole() {
  if (out_ >= 0) ::close(static_cast<int>(out_));
}

bool HostConsole::present() {
  if (!opened_) {
    opened_ = true;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd) != 1) {
      ::close(fd);
      fd = -1;
    }
    out_ = fd;
  }
  return out_ >= 0;
}

void HostConsole::clear() {
  if (present()) send(static_cast<int>(out_), "\x1b[H\x1b[2J");
}

void HostConsole::moveCursor(int column, int row) {
  if (present()) {
    send(static_cast<int>(out_), "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
}

void HostConsole::bell() {
  if (present()) send(static_cast<int>(out_), "\a");
}

void HostConsole::waitKey() {
  if (!present()) return;
  const int fd = static_cast<int>(out_);
  struct termios saved;
  if (tcgetattr(fd, &saved) != 0) return;
  RawMode raw(fd, saved);
  if (!raw.active()) return;
  char key;
  ssize_t n;
  do {
    n = ::read(fd, &key, 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  // A key that sends a sequence (an arrow, a function key) is one key: the
  // rest of what arrived with it goes too.
  struct termios drain = saved;
  drain.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  drain.c_cc[VMIN] = 0;
  drain.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &drain) != 0) return;
  char rest[64];
  while (::read(fd, rest, sizeof rest) > 0) {
  }
}

}  // namespace paksniff
