// A real directory tree under /tmp for the host platform tests, removed
// again afterwards, and a HostPlatform made from an argument vector.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_platform.h"

namespace paksniff::testing {

class TempTree {
 public:
  TempTree() {
    // Eight characters, so the tree's own name is a valid 8.3 name.
    char pattern[] = "/tmp/PKXXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    root_ = made;
  }
  ~TempTree() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (entry.is_directory() && !entry.is_symlink()) chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string name() const { return root_.substr(root_.rfind('/') + 1); }

  void file(const std::string& relative, const std::string& bytes = "", mode_t mode = 0644) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::ofstream(path(relative), std::ios::binary) << bytes;
    chmod(path(relative).c_str(), mode);
  }
  void dir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
  void link(const std::string& target, const std::string& relative) const {
    if (symlink(target.c_str(), path(relative).c_str()) != 0) std::abort();
  }
  void fifo(const std::string& relative) const {
    if (mkfifo(path(relative).c_str(), 0644) != 0) std::abort();
  }
  // A listening socket bound at `relative`; the name stays after it closes.
  void socket(const std::string& relative) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string where = path(relative);
    if (fd < 0 || where.size() >= sizeof address.sun_path) std::abort();
    std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    close(fd);
  }

 private:
  std::string root_;
};

// A HostPlatform whose command line holds `args`.
inline std::unique_ptr<HostPlatform> hostWithArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "paksniff";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return std::make_unique<HostPlatform>(static_cast<int>(argv.size() - 1), argv.data());
}

// The DOS path of a host directory, with its final '\', as the command tail
// translates it.
inline std::string dosPathOf(const std::string& hostDir) {
  return hostWithArgs({hostDir + "/"})->commandTail().substr(1);
}

// Makes `dir` the working directory for as long as it lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace paksniff::testing
