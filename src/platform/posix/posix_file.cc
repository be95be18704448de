#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paksniff {
namespace {

// The position is kept here and every read names it (pread), so positioning
// and asking for the position cost no system call. The size is the one the
// open's fstat found.
class PosixFile : public File {
 public:
  PosixFile(int fd, int64_t size, std::string dosPath)
      : fd_(fd), size_(size), dosPath_(std::move(dosPath)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int64_t read(void* buffer, size_t count) override {
    size_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < count) {
      size_t want = count - total;
      off_t at = static_cast<off_t>(offset_) + static_cast<off_t>(total);
      ssize_t n = ::pread(fd_, out + total, want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && !blocking_) {
        // A file system that honours O_NONBLOCK on a regular file (FUSE can):
        // blocking mode back, and the read again.
        blocking_ = true;
        if (fcntl(fd_, F_SETFL, 0) == 0) continue;
      }
      if (n < 0) return -1;
      total += static_cast<size_t>(n);
      // A regular file delivers less than asked only at its end.
      if (static_cast<size_t>(n) < want) break;
    }
    offset_ += static_cast<int64_t>(total);
    return static_cast<int64_t>(total);
  }

  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    offset_ = offset;
    return true;
  }

  int64_t size() override { return size_; }

  void close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) stop("close");
  }

 private:
  [[noreturn]] void stop(const char* what) {
    int error = errno;
    runtimeStop(error, std::string(what) + "(" + dosPath_ + "): " + std::strerror(error));
  }

  int fd_;
  int64_t size_;
  int64_t offset_ = 0;
  bool blocking_ = false;
  std::string dosPath_;
};

}  // namespace

std::unique_ptr<File> openPosixFile(int dirFd, const std::string& hostName, std::string dosPath) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  int fd = openat(dirFd, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Only a regular file is read. O_NONBLOCK stays on: local file systems
  // ignore it for regular files, and a read that meets it anyway turns
  // blocking mode back on (PosixFile::read), so the common case costs no call.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd, static_cast<int64_t>(st.st_size), std::move(dosPath));
}

}  // namespace paksniff
