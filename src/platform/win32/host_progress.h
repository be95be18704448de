// The progress line on standard error while a long run would otherwise show
// a still screen: "scanned 12,345 files in 234 directories", redrawn in place
// at most ten times a second, only after the run has taken a second, and
// only while standard output has been quiet on the same console for as
// long. It is erased before anything else reaches that console.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace paksniff {

class HostProgress {
 public:
  // `enabled` says whether a line may be shown at all; it is shown only when
  // standard error is a console. When standard output is a console too (the
  // same one: a process has one), the line waits for a second of quiet.
  HostProgress(bool enabled, HANDLE err, HANDLE out, int64_t startAfterMs = 1000,
               int64_t redrawMs = 100);
  ~HostProgress();
  HostProgress(const HostProgress&) = delete;
  HostProgress& operator=(const HostProgress&) = delete;

  void countFile();
  void countDirectory();
  void beforeStdout();
  void beforeConsole();
  void erase();

 private:
  void tick();

  bool active_;
  bool sharesScreen_ = false;
  HANDLE err_;
  int64_t startAfterMs_;
  int64_t redrawMs_;
  int64_t startMs_ = 0;
  int64_t quietSinceMs_ = 0;
  int64_t lastDrawMs_ = 0;
  uint64_t files_ = 0;
  uint64_t directories_ = 0;
  uint32_t untilClock_ = 0;
  size_t shownLength_ = 0;  // of the line on the console, 0 when none
};

// The text of the line.
std::string progressText(uint64_t files, uint64_t directories);

}  // namespace paksniff
