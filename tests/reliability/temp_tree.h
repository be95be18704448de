// A scratch directory tree on the real host for the fault tests, under /tmp
// with an 8.3 name (so its DOS path is C:\TMP\<NAME>\), open to every user,
// and removed with all it holds (permissions restored first).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace reliability {

class TempTree {
 public:
  TempTree() {
    char name[] = "/tmp/PSXXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    root_ = name;
    chmod(root_.c_str(), 0755);
    for (char c : root_.substr(5)) dosRoot_ += static_cast<char>(std::toupper(c));
    dosRoot_ = "C:\\TMP\\" + dosRoot_ + "\\";
  }
  ~TempTree() {
    restoreLocked();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // The tree's root as the program names it, with its final '\'.
  const std::string& dosRoot() const { return dosRoot_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void dir(const std::string& relative, mode_t mode = 0755) {
    std::filesystem::create_directories(path(relative));
    chmod(path(relative).c_str(), mode);
  }
  void file(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    chmod(p.c_str(), mode);
  }
  void link(const std::string& target, const std::string& relative) {
    if (symlink(target.c_str(), path(relative).c_str()) != 0) throw std::runtime_error("symlink");
  }
  void fifo(const std::string& relative) {
    if (mkfifo(path(relative).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
  }
  // A bound Unix socket; it stays as a socket entry after the descriptor is gone.
  void socketFile(const std::string& relative) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string p = path(relative);
    if (p.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    p.copy(address.sun_path, p.size());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind");
    }
    close(fd);
  }
  // Locks a directory (mode 000); the destructor unlocks it again.
  void lock(const std::string& relative) {
    chmod(path(relative).c_str(), 0);
    locked_ += path(relative) + '\n';
  }

 private:
  void restoreLocked() {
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
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
    }
  }

  std::string root_;
  std::string dosRoot_;
  std::string locked_;
};

}  // namespace reliability
