// What a run shows of what it finds, in one interface: the DOS listing
// (console, pager, boxes, totals) or the --json records. The driver calls it
// and never asks which it feeds; a new output form is one more of these.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

// Why the command line is not run: the DOS program shows its usage screen,
// or stops with a fatal error and its message (code page 437).
struct CommandLineRefusal {
  enum class Kind { usage, fatal };
  Kind kind = Kind::usage;
  std::string message;
};

// What the run knows of a shown file beyond its verdict.
struct FileFacts {
  File::MemberState member;
  // The digests asked for (--hash), as lower-case hex in the order asked;
  // empty when none were.
  std::vector<std::string> digests;
};

class RunReport {
 public:
  virtual ~RunReport() = default;

  // The run starts, before its command line is read.
  virtual void open() = 0;
  // The command line is not run; the exit status of the run (a form that
  // ends the run itself does not return).
  virtual int refuse(const CommandLineRefusal& refusal) = 0;
  // The options are read; `patterns` are the search patterns of the passes.
  virtual void begin(const Options& options, const std::vector<std::string>& patterns) = 0;
  // A directory's listing begins.
  virtual void directory(const std::string& dosDir) = 0;
  // A pass over the current directory begins; `found` tells whether its
  // search matched any file.
  virtual void pass(int passIndex, bool found) = 0;
  // A classified file of the pass that the listing filter shows.
  virtual void file(const FileEntry& entry, const Verdict& verdict, const FileFacts& facts) = 0;
  // A file the run cannot open (`message`: what the DOS program stops
  // with): whether the run goes past it; the DOS listing stops there.
  virtual bool cannotOpen(const FileEntry& entry, const std::string& message) = 0;
  // A file whose bytes could not be read for its classification, `reason`
  // where it is known: whether it is left out. An archive member is left
  // out whatever this says; a file whose first bytes fail the DOS program
  // shows as it stands.
  virtual bool notClassified(const FileEntry& entry, const std::string& message,
                             const std::string& reason) = 0;
  // The run is over; the exit status.
  virtual int finish(const Tally& tally) = 0;
};

}  // namespace paksniff
