#include "platform/win32/host_progress.h"

#include "platform/win32/host_stdout.h"

namespace paksniff {

HostProgress::HostProgress(bool enabled, HANDLE err, HANDLE out, int64_t startAfterMs,
                           int64_t redrawMs)
    : ProgressLine(enabled && isConsoleHandle(err), isConsoleHandle(err) && isConsoleHandle(out),
                   startAfterMs, redrawMs),
      err_(err) {}

HostProgress::~HostProgress() { erase(); }

void HostProgress::show(const std::string& text, size_t shownLength) {
  std::string line = "\r" + text;
  if (text.size() < shownLength) line += std::string(shownLength - text.size(), ' ') + "\r" + text;
  writeConsoleText(err_, line);
}

void HostProgress::clear(size_t shownLength) {
  writeConsoleText(err_, "\r" + std::string(shownLength, ' ') + "\r");
}

}  // namespace paksniff
