#include "platform/posix/host_progress.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace paksniff {
namespace {

// Reading the clock for every file would cost more than the count.
constexpr uint32_t kCountsPerClockRead = 64;

int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool sameTerminal(int a, int b) {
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

std::string withSeparators(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string progressText(uint64_t files, uint64_t directories) {
  return "scanned " + withSeparators(files) + (files == 1 ? " file" : " files") + " in " +
         withSeparators(directories) + (directories == 1 ? " directory" : " directories");
}

HostProgress::HostProgress(bool enabled, int errFd, int outFd, int64_t startAfterMs,
                           int64_t redrawMs)
    : active_(enabled && isatty(errFd) == 1),
      errFd_(errFd),
      startAfterMs_(startAfterMs),
      redrawMs_(redrawMs) {
  if (!active_) return;
  sharesScreen_ = isatty(outFd) == 1 && sameTerminal(errFd, outFd);
  startMs_ = nowMs();
  quietSinceMs_ = startMs_;
}

HostProgress::~HostProgress() { erase(); }

void HostProgress::countFile() {
  ++files_;
  tick();
}

void HostProgress::countDirectory() {
  ++directories_;
  tick();
}

void HostProgress::tick() {
  if (!active_) return;
  if (untilClock_ > 0) {
    --untilClock_;
    return;
  }
  untilClock_ = kCountsPerClockRead;
  int64_t now = nowMs();
  if (now - startMs_ < startAfterMs_ || (shown_ && now - lastDrawMs_ < redrawMs_)) return;
  if (sharesScreen_ && now - quietSinceMs_ < startAfterMs_) return;
  lastDrawMs_ = now;
  // Carriage return, the text, and the rest of the old line cleared.
  std::string line(1, '\r');
  line += progressText(files_, directories_);
  line += "\x1b[K";
  writeAll(errFd_, line);
  shown_ = true;
}

void HostProgress::beforeStdout() {
  if (!active_ || !sharesScreen_) return;
  erase();
  quietSinceMs_ = nowMs();
  untilClock_ = 0;
}

void HostProgress::beforeConsole() {
  if (!active_) return;
  erase();
  quietSinceMs_ = nowMs();
}

void HostProgress::erase() {
  if (!shown_) return;
  shown_ = false;
  writeAll(errFd_, "\r\x1b[K");
}

}  // namespace paksniff
