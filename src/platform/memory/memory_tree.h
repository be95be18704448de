// A host tree held in memory, for tests: directories, files and other
// entries by host name, with what a listing and a look tell of each,
// failures a test switches on, and counts of what the tree was asked. The
// tree may change from any thread while a run reads it: each call sees it
// as it is then, and a hook before each open lets a test change it at that
// moment. Handles made by share() are the same tree, so a test keeps one
// while a drive or a layer owns another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff {

class MemoryTree : public HostTree {
 public:
  // One entry, and what the tree does with it. Paths name entries below the
  // root with '/' between host names ("GAMES/KEEN.EXE"); "" is the root.
  struct Entry {
    HostKind kind = HostKind::file;  // file, directory or other (a FIFO, a link to a directory)
    bool listsKind = true;           // false: a listing tells `unknown`, a look tells the kind
    std::optional<int64_t> size;     // the size a look states; the bytes' count when unset
    int64_t mtime = 0;
    bool ownerWritable = true;
    std::optional<uint8_t> dosAttributes;  // bits the file system keeps, as Windows does
    std::optional<FatEntry> fat;           // the entry as a FAT disk keeps it
    // Of a directory: the identity a look and idOf() give, its own when
    // unset (an ancestor's makes a loop); its host path, "/" and its path
    // with a final '/' when empty.
    std::optional<HostId> id;
    std::string hostPath;

    // --- Failures
    int failOpens = 0;                // opens still to fail; -1: every one
    bool failRead = false;            // every read fails
    bool failClose = false;           // a close is a run-time stop
    std::optional<int64_t> openSize;  // what an open file's size() says, when not `size`
    std::string failListing;          // of a directory: list() fails with these words
    // whyUnreadable()'s words; when empty, those of the failure switched on.
    std::string unreadable;
  };

  // What the tree was asked, counted over every handle.
  struct Counts {
    int lists = 0;
    int describes = 0;   // entries looked at, one by one or together
    int opened = 0;      // files opened
    int closed = 0;      // of them closed, or destroyed unclosed
    int open = 0;        // open now
    int mostOpen = 0;
  };

  MemoryTree();
  MemoryTree(const MemoryTree&) = delete;
  MemoryTree& operator=(const MemoryTree&) = delete;
  ~MemoryTree() override;

  // Another handle on this tree.
  std::unique_ptr<MemoryTree> share() const;

  // --- Changing the tree (missing directories on the way are made plain).
  // A listing gives the entries of a directory in the order they were put
  // there.
  // Puts an entry at `path`, in place of what was there (a directory's
  // entries go with it); for a directory, `bytes` go unused.
  void add(const std::string& path, Entry entry, std::string bytes = {});
  void addFile(const std::string& path, std::string bytes);
  void addDirectory(const std::string& path);
  // False when nothing is there. A handle open on a removed directory lists
  // and holds nothing.
  bool remove(const std::string& path);
  bool rename(const std::string& path, const std::string& newName);
  // Changes what the tree holds of an entry; false when nothing is there.
  bool edit(const std::string& path, const std::function<void(Entry&)>& change);
  bool exists(const std::string& path) const;
  void setClusterBytes(int64_t bytes);
  // Called with the path of each file about to be opened, on the thread
  // that opens it, before the tree looks; it may change the tree.
  void onOpen(std::function<void(const std::string& path)> hook);

  // A directory opened as openRoot() and openChild() open it; nullptr when
  // there is none.
  std::shared_ptr<HostDir> openDirectory(const std::string& path);
  // The identity of the directory at `path`.
  std::optional<HostId> idOfPath(const std::string& path) const;
  Counts counts() const;

  // --- HostTree
  std::shared_ptr<HostDir> openRoot() override;
  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override;
  HostId idOf(const HostDir& dir) override;
  bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) override;
  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override;
  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override;
  int64_t clusterBytes(const HostDir& dir) override;
  std::string hostPath(const HostDir& dir) override;
  std::string whyUnreadable(const HostDir& dir, const std::string& name) override;

 private:
  struct Node;
  struct State;
  class Dir;
  class OpenFile;
  explicit MemoryTree(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace paksniff
