// The progress line on a Windows console: drawn with a carriage return; the
// console has no "clear to the end of the line", so the old line's longer
// rest is blanked by hand.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/host/progress_line.h"

namespace paksniff {

class HostProgress : public ProgressLine {
 public:
  // `enabled` says whether a line may be shown at all; it is shown only when
  // standard error is a console. When standard output is a console too (the
  // same one: a process has one), the line waits for a second of quiet.
  HostProgress(bool enabled, HANDLE err, HANDLE out, int64_t startAfterMs = 1000,
               int64_t redrawMs = 100);
  ~HostProgress() override;

  // What Ctrl+C does first while a line is shown: erases it, then lets the
  // run end as it would have (FALSE). Registered when a line is first drawn.
  static BOOL WINAPI breakHandler(DWORD event);

 protected:
  void show(const std::string& text, size_t shownLength) override;
  void clear(size_t shownLength) override;

 private:
  HANDLE err_;
};

}  // namespace paksniff
