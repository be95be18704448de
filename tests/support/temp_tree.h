// A scratch directory tree on the real host for the tests that run the
// program over real files: under /tmp with an 8.3 name (so its DOS path is
// C:\TMP\<NAME>\), open to every user, with files, modes, time stamps and
// links as a test sets them; removed with all it holds (permissions
// restored first).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace paksniff::support {

class TempTree {
 public:
  // `prefix`: up to two characters of the directory's name, which the
  // remaining six random letters and digits fill to eight.
  explicit TempTree(const std::string& prefix = "PS");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // The tree's root as the program names it, with its final '\'.
  const std::string& dosRoot() const { return dosRoot_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  // The last component of the root: its host name in /tmp.
  std::string name() const { return root_.substr(root_.rfind('/') + 1); }

  // Each maker creates the missing parent directories (mode 0755).
  void dir(const std::string& relative, mode_t mode = 0755);
  void file(const std::string& relative, const std::string& bytes = "", mode_t mode = 0644);
  // A file whose modification time is `mtime` (whole seconds since the epoch).
  void file(const std::string& relative, const std::string& bytes, mode_t mode, time_t mtime);
  // Modification (and access) time of an entry; of the link itself when
  // `ofLink`, else of what it leads to.
  void setTime(const std::string& relative, time_t mtime, bool ofLink = false);
  void link(const std::string& target, const std::string& relative);
  void fifo(const std::string& relative);
  // A bound Unix socket; it stays as a socket entry after the descriptor is gone.
  void socketFile(const std::string& relative);
  // Locks a directory (mode 000); the destructor unlocks it again.
  void lock(const std::string& relative);

  // Bytes per allocation unit of the file system holding the tree, as the
  // host reports it: statvfs f_frsize, f_bsize where that is 0, else 512.
  long clusterSize() const;

 private:
  void restoreLocked();

  std::string root_;
  std::string dosRoot_;
  std::string locked_;
};

}  // namespace paksniff::support
