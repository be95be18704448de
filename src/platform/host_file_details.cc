/*
 * Asks the host afresh about a directory, or a file in it, through the directory's open
 * descriptor. The two failure functions repeat the open and the read and put the first error into
 * words; they assume an earlier failure, so they return a reason even when the new try succeeds.
 */
#include "platform/host_file_details.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace paksniff {
namespace {

// As many bytes as the classifier reads first.
constexpr size_t kHeaderBytes = 1023;

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

std::string hostPathOfDirectory(int dirFd) {
  std::string path;
#ifdef F_GETPATH
  char buffer[PATH_MAX];
  if (fcntl(dirFd, F_GETPATH, buffer) == 0) path = buffer;
#else
  // The kernel's name of the descriptor: the path it was reached by, links
  // resolved, as a walk that never follows a link sees it.
  const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
  std::string buffer(256, '\0');
  for (;;) {
    // readlink cuts a long path without an error, so a full buffer counts as cut: a path of 256
    // bytes is read again with room for 512.
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
  if (path.empty() || path[0] != '/') return {};
  if (path.back() != '/') path += '/';
  return path;
}

std::string directoryReadFailure(int dirFd) {
  // A separate open keeps the read position of dirFd where it is, and closedir then closes this
  // descriptor, not the caller's.
  int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return reasonOf(errno);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    return reasonOf(error);
  }
  // readdir returns null at the end as well as on an error; only errno, cleared first, tells them
  // apart.
  errno = 0;
  readdir(stream);
  int error = errno;
  closedir(stream);
  // Readable now: it was not when the walk came by.
  return reasonOf(error != 0 ? error : EACCES);
}

HostFileInfo describeHostFile(int dirFd, const std::string& hostName) {
  HostFileInfo info;
  info.hostName = hostName;
  struct stat st;
  if (fstatat(dirFd, hostName.c_str(), &st, 0) != 0) return info;
  time_t seconds = st.st_mtime;
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return info;
  info.mtime = static_cast<int64_t>(seconds);
  // The offset in force at the file's own time, which summer time can make differ from today's.
  info.utcOffset = static_cast<int32_t>(local.tm_gmtoff);
  return info;
}

std::string hostFileFailure(int dirFd, const std::string& hostName) {
  int fd = openat(dirFd, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return reasonOf(errno);
  struct stat st;
  std::string reason;
  if (fstat(fd, &st) != 0) {
    reason = reasonOf(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";
  } else {
    char buffer[kHeaderBytes];
    // Never asks for more than the size, so a short read means missing bytes: a file of 300 bytes
    // wants 300, one of 5000 wants 1023.
    size_t want = st.st_size < static_cast<off_t>(kHeaderBytes) ? static_cast<size_t>(st.st_size)
                                                               : kHeaderBytes;
    ssize_t n = pread(fd, buffer, want, 0);
    if (n < 0) reason = reasonOf(errno);
    else if (static_cast<size_t>(n) < want) reason = "File shorter than its size";
    else reason = "File changed while it was read";
  }
  ::close(fd);
  return reason;
}

}  // namespace paksniff
