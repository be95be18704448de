#include "run/driver.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "detect/catalogue.h"
#include "detect/classify.h"
#include "detect/gather.h"
#include "enumerate/file_list.h"
#include "enumerate/search_pattern.h"
#include "enumerate/subdirectories.h"
#include "report/json_records.h"
#include "run/file_digests.h"
#include "run/listing_report.h"
#include "run/options.h"
#include "run/stops.h"

namespace paksniff {
namespace {

constexpr int32_t kFallbackClusterSize = 512;

// The listing filter: whether a classified file is shown.
bool isShown(const Options& options, const Verdict& verdict) {
  const char mode = options.mode;
  const bool compressed = verdict.compId != 0 && (mode == 'A' || mode == 'C');
  const bool uncompressed = verdict.compId == 0 && (mode == 'A' || mode == 'U');
  const bool misnamed = static_cast<int>(verdict.status) < -1 && mode == 'M';
  return (compressed || uncompressed || misnamed) &&
         verdict.letters.contains(options.compressorLetter);
}

// The run-wide state of one run.
struct Run {
  Platform& platform;
  ListingStream& out;
  const Features& features;
  RunReport& report;
  Options options;
  Tally tally;
  Verdict verdict;
  // What the classifier reads of a file, for a platform that reads ahead.
  ReadAhead readAhead;
};

// A totals-only pass takes its files in search order, since it shows
// nothing of them. Which unopenable file ends the run must not depend on
// that: the first one in the order of the sort key does. When every file
// opens by now, the one that did not has gone, as if it had not been listed.
void stopAtFirstUnopenable(Run& run, const DirNode& node) {
  const Options& options = run.options;
  for (const FileEntry& entry :
       buildFileList(run.platform, node.path, options.pattern, options.sortKey)) {
    std::string failure;
    std::unique_ptr<File> file = tryOpenInputFile(run.platform, node.path + entry.name, failure);
    if (!file) fatalError(run.out, failure);
    file->close();
  }
}

void listFile(Run& run, const DirNode& node, const FileEntry& entry) {
  Options& options = run.options;
  std::string failure;
  std::unique_ptr<File> file = tryOpenInputFile(run.platform, node.path + entry.name, failure);
  if (!file) {
    if (run.report.cannotOpen(entry, failure)) return;
    if (!options.totalsOnly) fatalError(run.out, failure);
    stopAtFirstUnopenable(run, node);
    return;
  }
  // A file whose header block cannot be read keeps this verdict: it shows
  // as uncompressed and is counted nowhere, never as the file before it.
  run.verdict = noCompressorVerdict();
  // The counts are kept apart until it is known that the bytes read were
  // the file's own.
  Tally counted = run.tally;
  classifyFile(entry.name, *file, options, run.verdict, counted, run.features.deep);
  const File::MemberState member = file->memberState();
  const std::string cannotRead = "cannot read input file " + node.path + entry.name;
  if (!member.unread.empty()) {
    // An archive member that could not be decoded as far as it was read:
    // it is not classified, and its problem has been said.
    run.report.notClassified(entry, cannotRead, member.unread);
    file->close();
    return;
  }
  // Only a failed header read leaves the status unset.
  if (run.verdict.status == ExtensionStatus::Unset && run.report.notClassified(entry, cannotRead, {})) {
    file->close();
    return;
  }
  const bool shown = isShown(options, run.verdict);
  const bool lined = shown && !options.totalsOnly && (!options.sizeFilter || entry.size > options.sizeThreshold);
  FileFacts facts;
  facts.member = member;
  if (lined && !run.features.digests.empty()) {
    // The whole content, for a catalogue to key on: a member cut short
    // anywhere, or a file whose read fails, has no digest to give and is
    // not counted.
    std::optional<std::vector<std::string>> digests = digestsOfFile(*file, run.features.digests);
    const File::MemberState after = file->memberState();
    if (!digests || !after.unread.empty()) {
      run.report.notClassified(entry, cannotRead, after.unread);
      file->close();
      return;
    }
    facts.digests = std::move(*digests);
  }
  run.tally = counted;
  if (shown) {
    if (run.verdict.compId != 0) run.tally[tally::compressedShown] += 1;
    if (run.verdict.status == ExtensionStatus::NotCom) {
      run.tally[tally::notComShown] += 1;
    } else if (run.verdict.status == ExtensionStatus::NotExe) {
      run.tally[tally::notExeShown] += 1;
    }
    if (lined) run.report.file(entry, run.verdict, facts);
  }
  file->close();
}

// What digests add to the reads of each file: its content from the start,
// as far as a piece a thread may hold ahead reaches; the rest the run reads
// itself.
constexpr size_t kDigestAhead = size_t{1} << 20;

ReadAhead withWholeFiles(ReadAhead classifier) {
  ReadAhead ahead = classifier;
  ahead.plan = [plan = std::move(classifier.plan)](const uint8_t* head, size_t length, int64_t size) {
    ReadPlan reads = plan ? plan(head, length, size) : ReadPlan{};
    if (size > 0) reads.ranges.push_back({0, static_cast<size_t>(std::min<int64_t>(size, kDigestAhead))});
    return reads;
  };
  return ahead;
}

// Tells the platform which files the pass opens, in its order.
void expectOpens(Run& run, const DirNode& node, const std::vector<FileEntry>& files) {
  if (files.empty()) return;
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const FileEntry& entry : files) paths.push_back(node.path + entry.name);
  run.platform.expectOpens(paths, run.readAhead);
}

// Tells the platform which directories the walk found to list later.
void expectSearches(Platform& platform, const std::deque<DirNode>& workList, size_t from) {
  if (from >= workList.size()) return;
  std::vector<std::string> paths;
  for (size_t i = from; i < workList.size(); ++i) paths.push_back(workList[i].path);
  platform.expectSearches(paths);
}

void listDirectory(Run& run, const DirNode& node) {
  Options& options = run.options;
  options.currentDir = node.path;
  run.report.directory(node.path);
  int passCount = 2;
  for (int passIndex = 0; passCount > 0; ++passIndex) {
    if (options.extension == "..." || options.mode == 'M') {
      options.pattern = makeSearchPattern(options.pattern, DefaultExtensions[passIndex]);
      passCount -= 1;
    } else {
      passCount = 0;
    }
    // Without file lines neither sizes nor times nor the order are seen.
    std::vector<FileEntry> files = buildFileList(run.platform, node.path, options.pattern,
                                                 options.sortKey, options.totalsOnly);
    run.report.pass(passIndex, !files.empty());
    expectOpens(run, node, files);
    for (const FileEntry& entry : files) listFile(run, node, entry);
  }
}

// The search patterns of the passes of every directory, as listDirectory
// forms them (the patterns stay the same from one directory to the next).
std::vector<std::string> passPatterns(const Options& options) {
  if (options.extension != "..." && options.mode != 'M') return {options.pattern};
  std::string first = makeSearchPattern(options.pattern, DefaultExtensions[0]);
  std::string second = makeSearchPattern(first, DefaultExtensions[1]);
  return {first, second};
}

[[noreturn]] void runToEnd(Platform& platform, ListingStream& out, const Features& features,
                           RunReport& report) {
  Run run{platform, out, features, report, {}, {}, noCompressorVerdict(), {}};
  std::deque<DirNode> workList;
  out.pageLineCount = 1;

  report.open();
  CommandLine line = parseCommandLine(platform);
  if (!line.unknownOption.empty()) platform.reportError("unknown option " + line.unknownOption);
  if (line.refusal) endRun(out, report.refuse(*line.refusal));
  Options& options = run.options;
  options = std::move(line.options);
  out.pausePerPage = line.pausePerPage;
  if (!options.exepackTesting) run.tally[tally::perCompressor(kExepackId)] = -1;
  run.readAhead = classifierReadAhead(options.exepackTesting, features.deep);
  if (!features.digests.empty()) run.readAhead = withWholeFiles(std::move(run.readAhead));
  options.clusterSize = clusterSizeOf(platform, options.startDrive, options.startDir);

  workList.push_back(DirNode{options.startDir});
  report.begin(options, passPatterns(options));

  // New directories go to the back while the walk takes them from the
  // front, so the tree is visited breadth-first. Nodes stay put in a deque.
  for (size_t current = 0; current < workList.size(); ++current) {
    if (options.loopSubdirs) {
      size_t known = workList.size();
      scanSubdirectories(platform, workList[current], workList);
      expectSearches(platform, workList, known);
    }
    listDirectory(run, workList[current]);
  }
  endRun(out, report.finish(run.tally));
}

}  // namespace

std::unique_ptr<File> tryOpenInputFile(Platform& platform, const std::string& path,
                                       std::string& failure) {
  if (!platform.canAssign(path)) {
    failure = "cannot assign filename " + path;
    return nullptr;
  }
  // A directory never opens, so the attribute test is needed only to name
  // the failure of an open: the one query of a file is its open.
  std::unique_ptr<File> file = platform.openRead(path);
  if (file) return file;
  std::optional<uint8_t> attributes = platform.fileAttributes(path);
  if (attributes && (*attributes & attr::directory)) {
    failure = "input file " + path + " does not exist in current directory";
  } else {
    failure = "cannot open input file " + path;
  }
  return nullptr;
}

int32_t clusterSizeOf(Platform& platform, uint8_t drive, const std::string& startDir) {
  int64_t bytes = platform.clusterBytes(drive, startDir);
  if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max()) return kFallbackClusterSize;
  return static_cast<int32_t>(bytes);
}

int runPaksniff(Platform& platform, const Features& features) {
  ListingStream out(platform);
  // The one choice of output form.
  std::unique_ptr<RunReport> report = features.json
                                          ? std::unique_ptr<RunReport>(std::make_unique<JsonReport>(platform, features))
                                          : makeListingReport(out, features.archives);
  try {
    try {
      runToEnd(platform, out, features, *report);
    } catch (const std::bad_alloc&) {
      runtimeStop(kExitOutOfMemory, "out of memory");
    }
  } catch (const ProcessExit& exit) {
    if (exit.status != 0) {
      // A run-time stop: what was written so far still goes out if it can.
      try {
        platform.flushOut();
      } catch (const ProcessExit&) {
      }
      if (!exit.message.empty()) platform.reportError(exit.message);
    }
    return exit.status;
  }
  return 0;
}

}  // namespace paksniff
