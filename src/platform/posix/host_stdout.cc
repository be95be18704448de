#include "platform/posix/host_stdout.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_text.h"
#include "platform/host_text.h"
#include "platform/platform.h"

namespace paksniff {
namespace {

// Small enough that a pipe closed early stops the run soon after.
constexpr size_t kBufferBytes = 16 * 1024;

int writeBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

HostStdout::HostStdout(int fd, bool hostText)
    : fd_(fd), terminal_(isatty(fd) == 1), hostText_(hostText) {
  buffer_.reserve(kBufferBytes + 256);
}

HostStdout::~HostStdout() {
  if (pendingCarriageReturn_) buffer_ += '\r';
  if (!buffer_.empty()) writeBytes(fd_, buffer_);
}

void HostStdout::write(std::string_view cp437) {
  if (hostText_) {
    appendHostText(buffer_, cp437, pendingCarriageReturn_);
  } else {
    buffer_.append(cp437);
  }
  // A terminal shows each line as it is completed.
  if (terminal_ && cp437.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

void HostStdout::flush() {
  if (buffer_.empty()) return;
  int error = writeBytes(fd_, buffer_);
  buffer_.clear();
  // Unix tools end quietly when the reader of their pipe has gone.
  if (error == EPIPE) runtimeStop(kExitBrokenPipe, "");
  if (error != 0) runtimeStop(error, std::string("write(standard output): ") + std::strerror(error));
}

std::string errorLineBytes(std::string_view line, bool terminal) {
  std::string text = withVisibleControls(terminal ? cp437ToUtf8(line) : std::string(line), true);
  text += '\n';
  return text;
}

void writeErrorLine(int fd, std::string_view line) { writeBytes(fd, errorLineBytes(line, isatty(fd) == 1)); }

void HostStdout::writeRaw(std::string_view bytes) {
  if (pendingCarriageReturn_) {
    pendingCarriageReturn_ = false;
    buffer_ += '\r';
  }
  buffer_.append(bytes);
  if (terminal_ && bytes.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

}  // namespace paksniff
