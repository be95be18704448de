/*
 * Counts files and directories and decides when to draw the totals, leaving the drawing itself to
 * a host's subclass. Both counts go through tick(), which weighs the time since the start, the
 * last drawing and the last other output. Callers announce such output through beforeStdout() or
 * beforeConsole(), which erase the line first.
 */
#include "platform/host/progress_line.h"

#include <chrono>

namespace paksniff {
namespace {

// Reading the clock for every file would cost more than the count.
constexpr uint32_t kCountsPerClockRead = 64;

// Steady time, so setting the system clock cannot upset the waits.
int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string withSeparators(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 12345 has three left at i = 2, giving
    // 12,345.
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

ProgressLine::ProgressLine(bool active, bool sharesScreen, int64_t startAfterMs, int64_t redrawMs)
    : active_(active), sharesScreen_(sharesScreen), startAfterMs_(startAfterMs), redrawMs_(redrawMs) {
  if (!active_) return;
  startMs_ = nowMs();
  quietSinceMs_ = startMs_;
}

void ProgressLine::countFile() {
  ++files_;
  tick();
}

void ProgressLine::countSearchIn(std::string_view dir) {
  // Only the previous directory is remembered, so A, A, B, A counts three.
  if (dir == lastSearched_) return;
  lastSearched_ = dir;
  countDirectory();
}

void ProgressLine::countDirectory() {
  ++directories_;
  tick();
}

void ProgressLine::tick() {
  if (!active_) return;
  if (untilClock_ > 0) {
    --untilClock_;
    return;
  }
  // The next 64 counts skip the clock, unless beforeStdout() zeroes this.
  untilClock_ = kCountsPerClockRead;
  int64_t now = nowMs();
  // After an erase the length is 0, so the redraw wait does not apply.
  if (now - startMs_ < startAfterMs_ || (shownLength_ > 0 && now - lastDrawMs_ < redrawMs_)) return;
  if (sharesScreen_ && now - quietSinceMs_ < startAfterMs_) return;
  lastDrawMs_ = now;
  std::string text = progressText(files_, directories_);
  show(text, shownLength_);
  shownLength_ = text.size();
}

void ProgressLine::beforeStdout() {
  if (!active_ || !sharesScreen_) return;
  erase();
  quietSinceMs_ = nowMs();
  untilClock_ = 0;
}

void ProgressLine::beforeConsole() {
  if (!active_) return;
  erase();
  quietSinceMs_ = nowMs();
}

void ProgressLine::erase() {
  if (shownLength_ == 0) return;
  clear(shownLength_);
  shownLength_ = 0;
}

}  // namespace paksniff
