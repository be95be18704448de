// The progress line on the host's terminal or console: drawn in place with a
// carriage return (on a terminal the rest of the old line cleared with
// ESC [ K; a Windows console has no such thing, so the old line's longer
// rest is blanked by hand), erased also when a signal or Ctrl+C ends the
// run while it is shown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_stream.h"
#include "platform/host/progress_line.h"

namespace paksniff {

class HostProgress : public ProgressLine {
 public:
  // `enabled` says whether a line may be shown at all; it is shown only when
  // `err` is a terminal or console. `out` is standard output: when it is
  // the same screen, the line waits for a second of quiet on it.
  HostProgress(bool enabled, HostStream err, HostStream out, int64_t startAfterMs = 1000,
               int64_t redrawMs = 100);
  ~HostProgress() override;

 protected:
  void show(const std::string& text, size_t shownLength) override;
  void clear(size_t shownLength) override;

 private:
  HostStream err_;
};

}  // namespace paksniff
