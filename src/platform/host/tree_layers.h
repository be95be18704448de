// The host tree a run reads through: the host's own file system, with the
// layers the host options put over it (archives shown as directories,
// reading ahead of the run). Without them it is the host's tree as it is.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/host/host_platform.h"
#include "platform/host_tree.h"

namespace paksniff {

// The threads that read ahead: --jobs=N, or the CPUs (at most 16); 1 means
// no thread at all.
int readAheadThreads(const HostSettings& settings);

// Where a layer's one-line reports go (an archive that cannot be read):
// what it concerns (a host path, '!' before each member) and what is wrong;
// nowhere when empty.
using TreeReport = std::function<void(std::string_view where, std::string_view problem)>;
// Where the archive layer tells of each archive the walk enters.
using TreeArchiveReport = std::function<void(const ArchiveSummary& summary)>;

std::unique_ptr<HostTree> layerHostTree(std::unique_ptr<HostTree> base,
                                        const HostSettings& settings, TreeReport report = {},
                                        TreeArchiveReport archives = {});

}  // namespace paksniff
