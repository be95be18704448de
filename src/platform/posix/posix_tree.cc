#include "platform/posix/posix_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/posix_file.h"

namespace paksniff {
namespace {

// As many bytes as the classifier reads first.
constexpr size_t kHeaderBytes = 1023;

class PosixDir : public HostDir {
 public:
  PosixDir(int fd, HostId id) : fd_(fd), id_(id) {}
  ~PosixDir() override { ::close(fd_); }
  PosixDir(const PosixDir&) = delete;
  PosixDir& operator=(const PosixDir&) = delete;

  int fd() const { return fd_; }
  HostId id() const { return id_; }

 private:
  int fd_;
  HostId id_;
};

const PosixDir& posix(const HostDir& dir) { return ownDirectory<PosixDir>(dir); }

HostId idOfStat(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Opens a directory for reading, or, where the host allows it, for looking
// names up only (a directory that may be entered but not read).
std::shared_ptr<HostDir> openDirectory(int parentFd, const char* name) {
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) {
    fd = openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
#endif
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<PosixDir>(fd, idOfStat(st));
}

HostKind kindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return HostKind::file;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return HostKind::other;
    case DT_DIR:
      return HostKind::directory;
    default:
      return HostKind::unknown;  // links, and file systems that do not tell
  }
}

}  // namespace

int posixDirFd(const HostDir& dir) { return posix(dir).fd(); }

std::shared_ptr<HostDir> PosixTree::openRoot() { return openDirectory(AT_FDCWD, "/"); }

std::shared_ptr<HostDir> PosixTree::openChild(const HostDir& parent, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return nullptr;
  }
  return openDirectory(posix(parent).fd(), name.c_str());
}

HostId PosixTree::idOf(const HostDir& dir) { return posix(dir).id(); }

bool PosixTree::list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) {
  // A descriptor of its own, so every listing starts at the beginning, and a
  // directory opened for look-ups only tells why it cannot be read.
  int readFd = openat(posix(dir).fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = readFd < 0 ? nullptr : fdopendir(readFd);
  if (stream == nullptr) {
    failure = std::strerror(errno);
    if (readFd >= 0) ::close(readFd);
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(stream);
    if (d == nullptr) break;
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    HostName listed;
    listed.name = std::string(name);
    listed.kind = kindOfType(d->d_type);
    names.push_back(std::move(listed));
  }
  // A descriptor for looking up only opens as a stream but fails to read.
  int error = errno;
  closedir(stream);
  if (error != 0) {
    failure = std::strerror(error);
    names.clear();
    return false;
  }
  return true;
}

std::optional<HostFacts> PosixTree::describe(const HostDir& dir, const std::string& name) {
  int fd = posix(dir).fd();
  struct stat st;
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  HostFacts facts;
  if (S_ISLNK(st.st_mode)) {
    // A link counts as the regular file it leads to; links to directories
    // and broken links are something else, so a walk never follows a link.
    if (fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) {
      facts.kind = HostKind::other;
      return facts;
    }
  }
  facts.mtime = static_cast<int64_t>(st.st_mtime);
  if (S_ISREG(st.st_mode)) {
    facts.kind = HostKind::file;
    facts.size = static_cast<int64_t>(st.st_size);
    facts.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  } else if (S_ISDIR(st.st_mode)) {
    facts.kind = HostKind::directory;
    facts.id = idOfStat(st);
  } else {
    facts.kind = HostKind::other;  // FIFOs, sockets and devices
  }
  return facts;
}

std::unique_ptr<File> PosixTree::openFile(const HostDir& dir, const std::string& name,
                                          const std::string& dosPath) {
  return openPosixFile(posix(dir).fd(), name, dosPath);
}

int64_t PosixTree::clusterBytes(const HostDir& dir) {
  struct statvfs fs;
  if (fstatvfs(posix(dir).fd(), &fs) != 0) return 0;
  if (fs.f_frsize > 0) return static_cast<int64_t>(fs.f_frsize);
  return static_cast<int64_t>(fs.f_bsize);
}

std::string PosixTree::hostPath(const HostDir& dir) {
  std::string path;
#ifdef F_GETPATH
  char buffer[PATH_MAX];
  if (fcntl(posix(dir).fd(), F_GETPATH, buffer) == 0) path = buffer;
#else
  // The kernel's name of the descriptor: the path it was reached by, links
  // resolved, as a walk that never follows a link sees it.
  const std::string link = "/proc/self/fd/" + std::to_string(posix(dir).fd());
  std::string buffer(256, '\0');
  for (;;) {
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

std::string PosixTree::whyUnreadable(const HostDir& dir, const std::string& name) {
  int fd = openat(posix(dir).fd(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  std::string reason;
  if (fstat(fd, &st) != 0) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "Not a regular file";
  } else {
    char buffer[kHeaderBytes];
    size_t want = st.st_size < static_cast<off_t>(kHeaderBytes) ? static_cast<size_t>(st.st_size)
                                                               : kHeaderBytes;
    ssize_t n = pread(fd, buffer, want, 0);
    if (n < 0) {
      reason = std::strerror(errno);
    } else if (static_cast<size_t>(n) < want) {
      reason = "File shorter than its size";
    } else {
      reason = "File changed while it was read";
    }
  }
  ::close(fd);
  return reason;
}

}  // namespace paksniff
