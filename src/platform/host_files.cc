/*
 * Opens a regular file relative to a directory descriptor and wraps it in a File that owns the new
 * descriptor. A failed open gives null and a failed read or seek a return value, but errors in
 * position, size or close stop the run with the host's error number.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paksniff {
namespace {

class HostFile : public File {
 public:
  HostFile(int fd, std::string dosPath) : fd_(fd), dosPath_(std::move(dosPath)) {}
  ~HostFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Goes on after short reads and interruptions, so a count below the one asked for means the end
  // of the file. An error gives -1 even after some bytes arrived.
  int64_t read(void* buffer, size_t count) override {
    size_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < count) {
      ssize_t n = ::read(fd_, out + total, count - total);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(total);
  }

  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    return lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
  }

  int64_t position() override {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at == static_cast<off_t>(-1)) stop("cannot tell the position in");
    return static_cast<int64_t>(at);
  }

  int64_t size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) stop("cannot tell the size of");
    return static_cast<int64_t>(st.st_size);
  }

  void close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    // Cleared first, so that neither a second call nor the destructor closes a number that may by
    // then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) stop("cannot close");
  }

 private:
  [[noreturn]] void stop(const char* what) {
    int error = errno;
    runtimeStop(error, std::string("paksniff: ") + what + " " + dosPath_ + ": " + std::strerror(error));
  }

  int fd_;
  std::string dosPath_;
};

}  // namespace

std::unique_ptr<File> openHostFile(int dirFd, const std::string& hostName, std::string dosPath) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  int fd = openat(dirFd, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // O_NONBLOCK serves the open alone: it is taken off for the reads, with the other flags kept.
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostFile>(fd, std::move(dosPath));
}

}  // namespace paksniff
