// One drive of the host's file system as a tree: the root is "X:\",
// directories are open handles with their full paths (in the long-path form,
// so depth is no limit), listings come from FindFirstFileExW, files are read
// with positioned ReadFile calls.
//
// Reparse points are treated as the POSIX host treats symbolic links: a
// link to a file counts as that file (size, time and read-only bit of its
// target), a link to a directory is never walked, a broken link is never
// listed. Reparse points that are no links (a cloud placeholder, a
// deduplicated file) are what they hold.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_tree.h"

namespace paksniff {

class Win32Tree : public HostTree {
 public:
  // `letter`: the drive, 'A' to 'Z'.
  explicit Win32Tree(char letter);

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
  std::wstring root_;  // "\\?\X:\"
};

// What a directory entry is, from its attribute bits and reparse tag as a
// listing gives them: a link to a directory (and a directory that is a
// mount point) is `other`, a link to a file `unknown` (its target decides).
// A reparse point of tag 0 (one whose tag the system does not tell) is
// taken for a link.
HostKind kindOfListed(uint32_t attributes, uint32_t reparseTag);

// A host name that can name an entry of a directory: not empty, not "." or
// "..", and free of separators, wildcards and the other characters Windows
// never allows in a name.
bool isPlainName(const std::string& name);

// A FILETIME (100 ns units since 1601) in whole seconds since the epoch.
int64_t unixSecondsOf(uint64_t fileTime);

}  // namespace paksniff
