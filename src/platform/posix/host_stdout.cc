// Standard output's writes on POSIX: descriptors, written in full, the
// terminal given UTF-8.
#include "platform/host/host_stdout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/error_text.h"
#include "platform/platform.h"
#include "shared/host_text.h"

namespace paksniff {

std::string errorLine(std::string_view line, bool terminal, bool hostText) {
  std::string text =
      withVisibleControls(terminal && !hostText ? cp437ToUtf8(line) : std::string(line), true);
  text += '\n';
  return text;
}

namespace host_streams {

bool isDevice(HostStream stream) { return stream >= 0 && isatty(static_cast<int>(stream)) == 1; }

bool takesText(HostStream) { return false; }

// By device and inode.
bool sameStream(HostStream a, HostStream b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(static_cast<int>(a), &sa) != 0 || fstat(static_cast<int>(b), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int writeAll(HostStream stream, std::string_view bytes, Given) {
  if (stream < 0) return EBADF;
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(stream), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void stopAfterFailedWrite(int error) {
  // Unix tools end quietly when the reader of their pipe has gone.
  if (error == EPIPE) runtimeStop(kExitBrokenPipe, "");
  runtimeStop(error, std::string("write(standard output): ") + std::strerror(error));
}

}  // namespace host_streams
}  // namespace paksniff
