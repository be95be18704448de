#include "run/driver.h"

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
#include "report/listing_line.h"
#include "report/totals.h"
#include "run/json_command_line.h"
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
  Options options;
  Tally tally;
  Verdict verdict;
  // The records of a --json run, in place of the listing; null otherwise.
  std::unique_ptr<JsonReport> json;
  // What the classifier reads of a file, for a platform that reads ahead.
  ReadAhead readAhead;
  // Archive members a redirect list left out: a batch file cannot reach them.
  int64_t membersLeftOut = 0;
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

void listFile(Run& run, const DirNode& node, const FileEntry& entry, bool& headerPending,
              int passIndex) {
  Options& options = run.options;
  std::string failure;
  std::unique_ptr<File> file = tryOpenInputFile(run.platform, node.path + entry.name, failure);
  if (!file && run.json) {
    // A catalogue run goes on past a file it cannot open.
    run.json->fileError(entry, failure);
    return;
  }
  if (!file) {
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
  if (!member.unread.empty()) {
    // An archive member that could not be decoded as far as it was read:
    // it is not classified, and its problem has been said.
    if (run.json) {
      run.json->fileError(entry, "cannot read input file " + node.path + entry.name, member.unread);
    }
    file->close();
    return;
  }
  run.tally = counted;
  if (run.json && run.verdict.status == ExtensionStatus::Unset) {
    // Only a failed header read leaves the status unset: the file was not
    // classified, and a catalogue must not take it for uncompressed.
    run.json->fileError(entry, "cannot read input file " + node.path + entry.name);
    file->close();
    return;
  }
  if (isShown(options, run.verdict)) {
    if (run.verdict.compId != 0) run.tally[tally::compressedShown] += 1;
    if (run.verdict.status == ExtensionStatus::NotCom) {
      run.tally[tally::notComShown] += 1;
    } else if (run.verdict.status == ExtensionStatus::NotExe) {
      run.tally[tally::notExeShown] += 1;
    }
    if (!options.totalsOnly && (!options.sizeFilter || entry.size > options.sizeThreshold)) {
      if (run.json) {
        run.json->file(entry, run.verdict, member.check);
      } else if (options.redirect && member.member) {
        run.membersLeftOut += 1;
      } else {
        printFileLine(run.out, options, headerPending, entry, run.verdict.label, passIndex);
      }
    }
  }
  file->close();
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
  if (run.json) run.json->beginDirectory(node.path);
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
    if (files.empty() && !options.redirect && !options.loopSubdirs && !run.json) {
      showBoxedMessage(run.out, "No files matching " + options.pattern + " in " + options.currentDir,
                       false, options.fullWidthBoxes);
    }
    expectOpens(run, node, files);
    bool headerPending = true;
    for (const FileEntry& entry : files) listFile(run, node, entry, headerPending, passIndex);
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

// A --json run reads its command line without the DOS program's screens.
void startJsonRun(Run& run) {
  run.json = std::make_unique<JsonReport>(run.platform, run.features.archives);
  // Every problem met inside an archive is a record too.
  run.platform.setProblemListener([&run](std::string_view where, std::string_view problem) {
    run.json->archiveError(where, problem);
  });
  std::string failure;
  if (!parseOptionsQuietly(run.platform, run.options, failure)) {
    run.json->commandLineError(failure);
    endRun(run.out, kExitUsage);
  }
}

[[noreturn]] void runToEnd(Platform& platform, ListingStream& out, const Features& features) {
  Run run{platform, out, features, {}, {}, noCompressorVerdict(), nullptr, {}};
  std::deque<DirNode> workList;
  out.pageLineCount = 1;

  Options& options = run.options;
  if (features.json) {
    startJsonRun(run);
  } else {
    platform.clearScreen();
    if (platform.stdoutIsDevice()) {
      platform.writeOut("\x1b[2J\r\n");
      platform.flushOut();
    }
    parseOptions(platform, out, options);
  }
  if (!options.exepackTesting) run.tally[tally::perCompressor(kExepackId)] = -1;
  run.readAhead = classifierReadAhead(options.exepackTesting, features.deep);
  options.clusterSize = clusterSizeOf(platform, options.startDrive, options.startDir);

  workList.push_back(DirNode{options.startDir});
  if (run.json) run.json->run(options, features, passPatterns(options));
  if (options.loopSubdirs && !options.redirect && !run.json) {
    showBoxedMessage(out, "Searching subdirectories from " + options.startDir, false,
                     options.fullWidthBoxes);
  }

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

  if (run.membersLeftOut > 0) {
    platform.reportError(std::to_string(run.membersLeftOut) +
                         (run.membersLeftOut == 1 ? " archive member" : " archive members") +
                         " left out of the list: a batch file cannot reach files inside archives");
  }
  if (run.json) {
    run.json->totals(run.tally);
    endRun(out, run.json->errors() > 0 ? kExitRecordedErrors : kExitOk);
  }
  printTotals(out, run.tally, options, options.fullWidthBoxes);
  endRun(out, 0);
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
  // The run's listener of problems ends with the run.
  struct ListenerReset {
    Platform& platform;
    ~ListenerReset() { platform.setProblemListener(nullptr); }
  } reset{platform};
  try {
    try {
      runToEnd(platform, out, features);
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
