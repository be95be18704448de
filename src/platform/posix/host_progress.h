// The progress line on standard error while a long run would otherwise show
// a still screen: "scanned 12,345 files in 234 directories", redrawn in place
// at most ten times a second, only after the run has taken a second, and
// only while standard output has been quiet on the same screen for as long.
// It is erased before anything else reaches that screen.
#pragma once

#include <cstdint>
#include <string>

namespace paksniff {

class HostProgress {
 public:
  // `enabled` says whether a line may be shown at all; it is shown only when
  // `errFd` is a terminal. `outFd` is standard output: when it is the same
  // terminal, the line waits for a second of quiet on it.
  // `startAfterMs` is both the second before the first line and the quiet
  // it waits for on a shared screen; `redrawMs` the least time between lines.
  HostProgress(bool enabled, int errFd, int outFd, int64_t startAfterMs = 1000,
               int64_t redrawMs = 100);
  ~HostProgress();
  HostProgress(const HostProgress&) = delete;
  HostProgress& operator=(const HostProgress&) = delete;

  void countFile();
  void countDirectory();
  // Erases the line before something else is written to the screen; for
  // standard output it also restarts the second of quiet.
  void beforeStdout();
  void beforeConsole();
  void erase();

 private:
  void tick();

  bool active_;
  bool sharesScreen_ = false;
  int errFd_;
  int64_t startAfterMs_;
  int64_t redrawMs_;
  int64_t startMs_ = 0;
  int64_t quietSinceMs_ = 0;
  int64_t lastDrawMs_ = 0;
  uint64_t files_ = 0;
  uint64_t directories_ = 0;
  uint32_t untilClock_ = 0;  // files and directories until the clock is read again
  bool shown_ = false;
};

// The text of the line.
std::string progressText(uint64_t files, uint64_t directories);

}  // namespace paksniff
