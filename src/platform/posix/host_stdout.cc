#include "platform/posix/host_stdout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/error_text.h"
#include "shared/host_text.h"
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

// Whether two descriptors lead to one file, pipe or terminal.
bool sameStream(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

HostStdout::HostStdout(int fd, bool hostText, int errFd)
    : fd_(fd),
      errFd_(errFd),
      terminal_(isatty(fd) == 1),
      errTerminal_(errFd >= 0 && isatty(errFd) == 1),
      hostText_(hostText),
      shared_(sameStream(fd, errFd)) {
  buffer_.reserve(kBufferBytes + 256);
}

HostStdout::~HostStdout() {
  if (pendingCarriageReturn_) buffer_ += '\r';
  if (!buffer_.empty()) emit(buffer_);
  // A listing that ends inside a line has no line end to wait for.
  if (!heldReports_.empty()) writeBytes(errFd_, heldReports_);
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

int HostStdout::emit(std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (!heldReports_.empty()) {
    size_t lineEnd = bytes.find('\n');
    if (lineEnd != std::string_view::npos) {
      int error = writeBytes(fd_, bytes.substr(0, lineEnd + 1));
      if (error != 0) return error;
      writeBytes(errFd_, heldReports_);
      heldReports_.clear();
      atLineStart_ = true;
      bytes.remove_prefix(lineEnd + 1);
      if (bytes.empty()) return 0;
    }
  }
  int error = writeBytes(fd_, bytes);
  if (error == 0) atLineStart_ = bytes.back() == '\n';
  return error;
}

void HostStdout::flush() {
  if (buffer_.empty()) return;
  int error = emit(buffer_);
  buffer_.clear();
  // Unix tools end quietly when the reader of their pipe has gone.
  if (error == EPIPE) runtimeStop(kExitBrokenPipe, "");
  if (error != 0) runtimeStop(error, std::string("write(standard output): ") + std::strerror(error));
}

void HostStdout::writeRaw(std::string_view bytes) {
  if (pendingCarriageReturn_) {
    pendingCarriageReturn_ = false;
    buffer_ += '\r';
  }
  buffer_.append(bytes);
  if (terminal_ && bytes.find('\n') != std::string_view::npos) flush();
  if (buffer_.size() >= kBufferBytes) flush();
}

void HostStdout::report(std::string_view line, bool hostText) {
  std::string bytes = errorLineBytes(line, errTerminal_, hostText);
  if (!shared_) {
    writeBytes(errFd_, bytes);
    return;
  }
  // The listing's whole lines first; the rest of a line stays buffered.
  size_t whole = buffer_.rfind('\n');
  if (whole != std::string::npos) {
    if (emit(std::string_view(buffer_).substr(0, whole + 1)) != 0) {
      // The listing's stream failed; its next flush says so and stops.
      writeBytes(errFd_, bytes);
      return;
    }
    buffer_.erase(0, whole + 1);
  }
  if (atLineStart_ && heldReports_.empty()) {
    writeBytes(errFd_, bytes);
  } else {
    heldReports_ += bytes;
  }
}

std::string errorLineBytes(std::string_view line, bool terminal, bool hostText) {
  std::string text =
      withVisibleControls(terminal && !hostText ? cp437ToUtf8(line) : std::string(line), true);
  text += '\n';
  return text;
}

void writeErrorLine(int fd, std::string_view line) { writeBytes(fd, errorLineBytes(line, isatty(fd) == 1)); }

}  // namespace paksniff
