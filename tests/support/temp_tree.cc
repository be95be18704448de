/*
 * Makes a uniquely named directory under /tmp and fills it through plain system calls, taking
 * paths relative to its root. The constructor also derives the root's DOS spelling. Locked
 * directories are remembered in one string, a path to a line, because the destructor has to open
 * them again before it can remove what they hold.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace paksniff::support {

TempTree::TempTree(const std::string& prefix) {
  // Two characters and the six that mkdtemp fills in place make eight, the longest DOS base name.
  std::string pattern = "/tmp/" + prefix.substr(0, 2) + "XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // mkdtemp gives mode 0700, which would shut out a program run as another user.
  chmod(root_.c_str(), 0755);
  std::string name;
  // Skips "/tmp/": /tmp/PSaB3xYz becomes C:\TMP\PSAB3XYZ\.
  for (char c : root_.substr(5)) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  dosRoot_ = "C:\\TMP\\" + name + "\\";
}

TempTree::~TempTree() {
  restoreLocked();
  // With an error code remove_all reports no failure by exception, which must not leave a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempTree::dir(const std::string& relative, mode_t mode) {
  std::filesystem::create_directories(path(relative));
  // A separate chmod, as the umask would cut the mode given at creation.
  chmod(path(relative).c_str(), mode);
}

void TempTree::file(const std::string& relative, const std::string& bytes, mode_t mode) {
  std::filesystem::path p = path(relative);
  std::filesystem::create_directories(p.parent_path());
  {
    // The block closes the stream before the mode is set and before the other overload sets the
    // time; a later flush would stamp the file anew.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
  chmod(p.c_str(), mode);
}

void TempTree::file(const std::string& relative, const std::string& bytes, mode_t mode,
                    time_t mtime) {
  file(relative, bytes, mode);
  setTime(relative, mtime);
}

void TempTree::setTime(const std::string& relative, time_t mtime, bool ofLink) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mtime;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, path(relative).c_str(), times, ofLink ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
    throw std::runtime_error("utimensat " + relative);
  }
}

void TempTree::link(const std::string& target, const std::string& relative) {
  // `target` is stored as given, so a relative one is resolved from the link's own directory.
  if (symlink(target.c_str(), path(relative).c_str()) != 0) throw std::runtime_error("symlink");
}

void TempTree::fifo(const std::string& relative) {
  if (mkfifo(path(relative).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
}

void TempTree::socketFile(const std::string& relative) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string p = path(relative);
  // Leaves room for the final zero, which the zeroed `address` supplies.
  if (p.size() >= sizeof address.sun_path) {
    close(fd);
    throw std::runtime_error("socket path too long");
  }
  p.copy(address.sun_path, p.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  close(fd);
}

void TempTree::lock(const std::string& relative) {
  chmod(path(relative).c_str(), 0);
  locked_ += path(relative) + '\n';
}

long TempTree::clusterSize() const {
  struct statvfs fs;
  if (statvfs(root_.c_str(), &fs) != 0) return 512;
  if (fs.f_frsize != 0) return static_cast<long>(fs.f_frsize);
  if (fs.f_bsize != 0) return static_cast<long>(fs.f_bsize);
  return 512;
}

// Unlocks in the order of locking. After lock("a/b") and lock("a"), the first chmod cannot reach
// a/b for an ordinary user; the second opens a, and the walk below then opens a/b.
void TempTree::restoreLocked() {
  size_t start = 0;
  while (start < locked_.size()) {
    size_t end = locked_.find('\n', start);
    chmod(locked_.substr(start, end - start).c_str(), 0755);
    start = end + 1;
  }
  // Directories inside a locked one were not reached by the first sweep.
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The chmod comes before the increment that enters the directory, so the walk can go down into
    // it. Links are passed over because chmod would follow them, perhaps out of the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
  }
}

}  // namespace paksniff::support
