// A host tree that shows the archives of the tree below it as directories:
// a file whose content is a ZIP, LZH, ARJ, 7z, CAB, ISO 9660, tar or RAR
// archive lists as a directory of the same name, its members as entries
// (directories from their paths), archives inside archives as directories
// again, down to a nesting depth of 4. Members are decompressed in memory
// only when opened. A DOS program, a self-extractor included, stays a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/host_tree.h"

namespace paksniff {

// Where the tree's one-line reports go (a damaged archive, a member that
// cannot be read, a limit reached): the message without the program's name.
using ArchiveReport = std::function<void(std::string_view message)>;

struct ArchiveLimits {
  int64_t memberBytes = int64_t{64} << 20;  // one member decompressed
  int64_t memoryBytes = int64_t{96} << 20;  // members and nested archives held at once
  int64_t ratio = 1000;                     // stated size to compressed size
  int depth = 4;                            // archives within archives
};

std::unique_ptr<HostTree> makeArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report,
                                          ArchiveLimits limits = {});

}  // namespace paksniff
