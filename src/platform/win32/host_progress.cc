#include "platform/host/host_progress.h"

#include <algorithm>

#include "platform/win32/win32_console.h"

namespace paksniff {
namespace {

// The line shown, for the Ctrl+C handler (which the system runs on a thread
// of its own): the console it is on and its length, 0 when none is shown.
HANDLE shownOn = INVALID_HANDLE_VALUE;
volatile LONG shownLength = 0;

// A line of `width` spaces between carriage returns: what erases a line
// that long. (Built in place: GCC 12 misreads the concatenation of
// temporaries as an overlapping copy in Release builds.)
std::string blankLine(size_t width) {
  std::string line(width + 2, ' ');
  line.front() = '\r';
  line.back() = '\r';
  return line;
}

}  // namespace

BOOL WINAPI eraseProgressOnBreak(DWORD) {
  LONG length = InterlockedExchange(&shownLength, 0);
  if (length > 0) writeConsoleText(shownOn, blankLine(static_cast<size_t>(length)));
  return FALSE;  // and the run ends as it would have
}

HostProgress::HostProgress(bool enabled, HostStream err, HostStream out, int64_t startAfterMs,
                           int64_t redrawMs)
    : ProgressLine(enabled && isConsoleHandle(handleOf(err)),
                   isConsoleHandle(handleOf(err)) && isConsoleHandle(handleOf(out)), startAfterMs,
                   redrawMs),
      err_(err) {}

HostProgress::~HostProgress() { erase(); }

// Ctrl+C (or Ctrl+Break, or the console closed) erases the line too: it is
// said shown, as long as the longer of the old and the new, before it is
// drawn, and erased only once it is.
void HostProgress::show(const std::string& text, size_t shown) {
  static bool handlerSet = false;
  if (!handlerSet) handlerSet = SetConsoleCtrlHandler(eraseProgressOnBreak, TRUE) != 0;
  shownOn = handleOf(err_);
  InterlockedExchange(&shownLength, static_cast<LONG>(std::max(text.size(), shown)));
  std::string line(1, '\r');
  line += text;
  if (text.size() < shown) {
    line.append(shown - text.size(), ' ');
    line += '\r';
    line += text;
  }
  writeConsoleText(handleOf(err_), line);
}

void HostProgress::clear(size_t shown) {
  writeConsoleText(handleOf(err_), blankLine(shown));
  InterlockedExchange(&shownLength, 0);
}

}  // namespace paksniff
