// The DOS drives of a host: a DOS drive over the host tree of each drive
// letter the host has, made at its first use. The services of the Platform
// seam that act on drives answer from here on full, expanded DOS paths
// ("D:\GAMES\X.EXE"), so a host only says which trees its letters have.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_drive.h"

namespace paksniff {

class DosDrives {
 public:
  // The tree of a drive letter ('A' to 'Z'), or nullptr where the host has
  // no such drive.
  using TreeMaker = std::function<std::unique_ptr<HostTree>(char letter)>;
  explicit DosDrives(TreeMaker makeTree) : makeTree_(std::move(makeTree)) {}
  DosDrives(const DosDrives&) = delete;
  DosDrives& operator=(const DosDrives&) = delete;

  struct Drive {
    explicit Drive(std::unique_ptr<HostTree> t) : tree(std::move(t)), dos(*tree) {}
    std::unique_ptr<HostTree> tree;
    DosDrive dos;
  };
  // nullptr for a letter the host has no drive for.
  Drive* drive(char letter);

  // The entry a path names, with its drive; both null when it names none.
  struct Located {
    Drive* drive = nullptr;
    DosDrive::Found found;
  };
  Located locate(const std::string& expanded);

  // A search of a drive that is not there finds nothing, as DOS's does.
  std::unique_ptr<DirSearch> search(const std::string& expanded, uint8_t attrMask,
                                    SearchNeeds needs);
  std::optional<uint8_t> attributes(const std::string& expanded);
  // `dosPath` names the file in the messages of run-time stops.
  std::unique_ptr<File> open(const std::string& expanded, const std::string& dosPath);
  // Of the volume holding the directory, or its nearest existing ancestor;
  // 0 when unknown.
  int64_t clusterBytes(const std::string& expandedDir);
  // The files of one pass (expanded paths, and the paths the run gives),
  // for a tree that reads ahead.
  void expectOpens(const std::vector<std::string>& expanded,
                   const std::vector<std::string>& dosPaths, const ReadAhead& readAhead);
  // Subdirectories (expanded paths) the walk will list, for a tree that
  // reads ahead.
  void expectSearches(const std::vector<std::string>& expandedDirs);
  std::optional<HostDirectoryInfo> directoryInfo(const std::string& expandedDir);
  std::optional<HostFileInfo> fileInfo(const std::string& expanded);

 private:
  TreeMaker makeTree_;
  std::array<std::unique_ptr<Drive>, 26> drives_;
  std::array<bool, 26> made_{};
};

}  // namespace paksniff
