// What holds the files of drive C:, as the DOS drive needs it: directories
// listed by their host names, entries described, files opened for reading.
// It knows nothing of DOS (no 8.3 names, attributes or '\'): PosixTree is the
// host's file system; an archive reader or a read-ahead layer is another.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace paksniff {

// One directory of a tree, open for as long as the object lives.
class HostDir {
 public:
  virtual ~HostDir() = default;
};

// A directory as the tree that opened it holds it. A tree is only ever
// handed its own directories; one of another tree is a fault of the caller,
// which stops the run rather than be read as the wrong kind.
template <typename OwnDir>
const OwnDir& ownDirectory(const HostDir& dir) {
  const OwnDir* own = dynamic_cast<const OwnDir*>(&dir);
  if (!own) runtimeStop(kExitIoError, "a directory handed to a tree that did not open it");
  return *own;
}

// A directory's identity within its tree (on POSIX: device and inode).
struct HostId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const HostId&) const = default;
};

// What an entry is. A symbolic link is what it leads to when that is a
// regular file, and `other` when it leads to a directory or nowhere, so a
// walk never follows a link.
enum class HostKind : uint8_t {
  file,       // a regular file
  directory,
  other,      // FIFOs, sockets, devices, links to directories, broken links
  unknown,    // the listing cannot tell: describe() will
};

// An entry as a FAT file system's directory entry holds it: the attribute
// byte as it stands (the volume bit, and a directory's read-only and archive
// bits, with it) and the packed stamp. The drive takes both as they are and
// derives neither; no host tree of the program has them (the in-memory tree
// of the tests does).
struct FatEntry {
  uint8_t attributes = 0;
  uint32_t stamp = 0;
};

// One name of a listing, with the kind the listing alone tells.
struct HostName {
  std::string name;  // the host's bytes
  HostKind kind = HostKind::unknown;
  // The entry's own DOS attribute bits (read-only, hidden, system, archive),
  // on a file system that keeps them (Windows); without them the drive
  // derives them: archive, hidden for a name that begins with '.', and
  // read-only from `ownerWritable`. Of a directory only hidden and system
  // count.
  std::optional<uint8_t> dosAttributes = std::nullopt;
  // The attribute byte of a FAT entry, as in HostFacts (over dosAttributes).
  std::optional<uint8_t> fatAttributes = std::nullopt;
};

// An entry looked at.
struct HostFacts {
  HostKind kind = HostKind::other;
  int64_t size = 0;           // of a file
  int64_t mtime = 0;          // modification time, whole seconds since the epoch
  bool ownerWritable = true;  // of a file
  HostId id;                  // of a directory
  std::optional<uint8_t> dosAttributes = std::nullopt;  // as in HostName
  // On a tree that holds FAT entries: over dosAttributes, and over the
  // stamp the drive would pack from `mtime` in the host's local time.
  std::optional<FatEntry> fat = std::nullopt;
};

class HostTree {
 public:
  virtual ~HostTree() = default;

  // The tree's root; nullptr when it cannot be opened.
  virtual std::shared_ptr<HostDir> openRoot() = 0;
  // The subdirectory `name` of `parent`, never through a link; nullptr when
  // it cannot be opened. A directory that may be entered but not read opens.
  virtual std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) = 0;
  virtual HostId idOf(const HostDir& dir) = 0;
  // The names of a directory but "." and "..", in any order; false, with
  // the host's reason in `failure`, when they cannot be read.
  virtual bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) = 0;
  // Looks at one entry ("." and ".." included); nothing when it is not there.
  virtual std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) = 0;
  // Looks at several entries of one directory, as describe() does each; a
  // tree may look at them side by side (a read-ahead layer does).
  virtual std::vector<std::optional<HostFacts>> describeAll(const HostDir& dir,
                                                            const std::vector<std::string>& names) {
    std::vector<std::optional<HostFacts>> facts;
    facts.reserve(names.size());
    for (const std::string& name : names) facts.push_back(describe(dir, name));
    return facts;
  }
  // Opens a regular file for reading; nullptr when it cannot be opened or is
  // no regular file (a FIFO put in a file's place fails, never hangs).
  // `dosPath` names the file in the messages of run-time stops.
  virtual std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                         const std::string& dosPath) = 0;
  // Bytes per allocation unit of the volume holding `dir`; 0 when unknown.
  virtual int64_t clusterBytes(const HostDir& dir) = 0;

  // The files of `dir` about to be opened, in that order, each with the DOS
  // path its File names in messages, and what will be read of them. A hint
  // a tree may act on (a read-ahead layer does); by default nothing.
  struct Expected {
    std::string name;
    std::string dosPath;
  };
  virtual void expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                           const ReadAhead& readAhead) {
    (void)dir;
    (void)files;
    (void)readAhead;
  }

  // Subdirectories of `dir` (host names) about to be listed, in that order.
  // A hint, as expectFiles is.
  virtual void expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) {
    (void)dir;
    (void)names;
  }

  // --- For machine-readable output
  // The host path of `dir`, ending in the host's separator; "" when unknown.
  virtual std::string hostPath(const HostDir& dir) = 0;
  // For a directory inside archives, the chain of containers and its path
  // within the innermost, as HostDirectoryInfo holds them; an empty chain
  // for a directory of the host.
  virtual std::vector<std::string> containers(const HostDir& dir, std::string& within) {
    (void)dir;
    within.clear();
    return {};
  }
  // Why `name` in `dir` cannot be opened or its first bytes read, from a
  // fresh look, in the host's words.
  virtual std::string whyUnreadable(const HostDir& dir, const std::string& name) = 0;
};

}  // namespace paksniff
