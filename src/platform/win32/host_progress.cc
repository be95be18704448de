#include "platform/win32/host_progress.h"

#include "platform/win32/host_stdout.h"

namespace paksniff {
namespace {

// Reading the clock for every file would cost more than the count.
constexpr uint32_t kCountsPerClockRead = 64;

int64_t nowMs() { return static_cast<int64_t>(GetTickCount64()); }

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

HostProgress::HostProgress(bool enabled, HANDLE err, HANDLE out, int64_t startAfterMs,
                           int64_t redrawMs)
    : active_(enabled && isConsoleHandle(err)),
      err_(err),
      startAfterMs_(startAfterMs),
      redrawMs_(redrawMs) {
  if (!active_) return;
  sharesScreen_ = isConsoleHandle(out);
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
  if (now - startMs_ < startAfterMs_ || (shownLength_ > 0 && now - lastDrawMs_ < redrawMs_)) return;
  if (sharesScreen_ && now - quietSinceMs_ < startAfterMs_) return;
  lastDrawMs_ = now;
  // The console has no "clear to the end of the line": the old line's
  // longer rest is blanked by hand.
  std::string text = progressText(files_, directories_);
  std::string line = "\r" + text;
  if (text.size() < shownLength_) line += std::string(shownLength_ - text.size(), ' ') + "\r" + text;
  writeConsoleText(err_, line);
  shownLength_ = text.size();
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
  if (shownLength_ == 0) return;
  writeConsoleText(err_, "\r" + std::string(shownLength_, ' ') + "\r");
  shownLength_ = 0;
}

}  // namespace paksniff
