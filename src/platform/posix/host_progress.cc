#include "platform/host/host_progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/terminal_signals.h"

namespace paksniff {
namespace {

bool sameTerminal(int a, int b) {
  if (isatty(a) != 1 || isatty(b) != 1) return false;
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a progress line is never worth a stop
    done += static_cast<size_t>(n);
  }
}

}  // namespace

HostProgress::HostProgress(bool enabled, HostStream err, HostStream out, int64_t startAfterMs,
                           int64_t redrawMs)
    : ProgressLine(enabled && err >= 0 && isatty(static_cast<int>(err)) == 1,
                   err >= 0 && out >= 0 && sameTerminal(static_cast<int>(err), static_cast<int>(out)),
                   startAfterMs, redrawMs),
      err_(err) {}

HostProgress::~HostProgress() { erase(); }

// A signal that ends the run (C-c) erases the line too: it is said shown
// before a byte of it is drawn and erased only once it is.
void HostProgress::show(const std::string& text, size_t) {
  progressLineShown(static_cast<int>(err_));
  // Carriage return, the text, and the rest of the old line cleared.
  std::string line(1, '\r');
  line += text;
  line += "\x1b[K";
  writeAll(static_cast<int>(err_), line);
}

void HostProgress::clear(size_t) {
  writeAll(static_cast<int>(err_), "\r\x1b[K");
  progressLineErased();
}

}  // namespace paksniff
