#include "platform/host/tree_layers.h"

#include <algorithm>
#include <thread>

#include "platform/archive/archive_tree.h"
#include "platform/readahead/read_ahead_tree.h"

namespace paksniff {

namespace {

constexpr int kMostDefaultJobs = 16;

}  // namespace

int readAheadThreads(const HostSettings& settings) {
  if (settings.jobs > 0) return settings.jobs;
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cpus, 1, kMostDefaultJobs);
}

std::unique_ptr<HostTree> layerHostTree(std::unique_ptr<HostTree> base,
                                        const HostSettings& settings, TreeReport report,
                                        TreeArchiveReport archives) {
  // Reading ahead sits right over the host's files, whose opens and reads are
  // safe from any thread. A layer above it passes expectFiles on for the
  // host directories it shows as they are.
  if (settings.hostTreeLayer) base = settings.hostTreeLayer(std::move(base));
  int threads = readAheadThreads(settings);
  if (threads > 1) {
    ReadAheadTree::Limits limits;
    limits.threads = static_cast<size_t>(threads);
    limits.filesAhead = 4 * limits.threads + 16;
    base = std::make_unique<ReadAheadTree>(std::move(base), limits);
  }
  if (settings.archives) {
    ArchiveLimits limits;
    if (threads > 1) limits.aheadThreads = threads;
    base = makeArchiveTree(std::move(base), std::move(report), limits, std::move(archives));
  }
  return base;
}

}  // namespace paksniff
