// The progress line on a terminal: drawn with a carriage return and cleared
// to the end of the line with ESC [ K.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/progress_line.h"

namespace paksniff {

class HostProgress : public ProgressLine {
 public:
  // `enabled` says whether a line may be shown at all; it is shown only when
  // `errFd` is a terminal. `outFd` is standard output: when it is the same
  // terminal, the line waits for a second of quiet on it.
  HostProgress(bool enabled, int errFd, int outFd, int64_t startAfterMs = 1000,
               int64_t redrawMs = 100);
  ~HostProgress() override;

 protected:
  void show(const std::string& text, size_t shownLength) override;
  void clear(size_t shownLength) override;

 private:
  int errFd_;
};

}  // namespace paksniff
