// A host tree that shows the archives of the tree below it as directories:
// a file whose content is a ZIP, LZH, ARJ, 7z, CAB, ISO 9660, tar or RAR
// archive lists as a directory of the same name, its members as entries
// (directories from their paths), archives inside archives as directories
// again, down to a nesting depth of 4. Members are decompressed in memory
// when opened; an archive that is a stream or solid (tar.gz, LZH, solid 7z)
// is decoded once, in one pass, when it is opened. A DOS program, a
// self-extractor included, stays a file. With threads (aheadThreads), the
// archives of a listing are looked at side by side and those the walk will
// enter are decoded ahead of it (archive_ahead.h); what the run sees and
// says is what it sees and says without them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/host_tree.h"

namespace paksniff {

// Where the tree's one-line reports go (a damaged archive, a member that
// cannot be read, a limit reached): what it concerns (the archive's host
// path, '!' before each member path) and what is wrong.
using ArchiveReport = std::function<void(std::string_view where, std::string_view problem)>;

// Every size an archive states is a claim: these bound what one member, one
// archive and the run may cost, whatever the archives say.
struct ArchiveLimits {
  int64_t memberBytes = int64_t{64} << 20;  // one member decompressed
  int64_t memoryBytes = int64_t{96} << 20;  // members and nested archives held at once
  // Stated size to compressed size of one member, and bytes decoded to the
  // size of the outermost archive for everything read inside it (nested
  // archives included); at least `workFloor` bytes each.
  int64_t ratio = 1000;
  int64_t workFloor = int64_t{1} << 20;
  int64_t runBytes = int64_t{32} << 30;     // bytes decoded in the whole run
  int depth = 4;                            // archives within archives
  // Threads that decode the archives the walk will enter ahead of it (none
  // below 2), and the bytes all of them may hold decoded and not yet taken.
  int aheadThreads = 0;
  int64_t aheadBytes = int64_t{32} << 20;
};

// Where the tree tells of each archive the walk enters, when it first
// lists it.
using ArchiveSummaryReport = std::function<void(const ArchiveSummary& summary)>;

std::unique_ptr<HostTree> makeArchiveTree(std::unique_ptr<HostTree> base, ArchiveReport report,
                                          ArchiveLimits limits = {}, ArchiveSummaryReport summaries = {});

}  // namespace paksniff
