/*
 * Draws a run as the DOS listing, with the stream as its one way out. begin must come before pass,
 * file and finish, because they read the options through the pointer it stores. Each pass resets
 * the header state that the file lines then use, and finish prints what was tallied. Counts of
 * archives arrive by a separate road, a listener on the platform, and wait in states_ until
 * finish.
 */
#include "run/listing_report.h"

#include "report/archive_states.h"
#include "report/format.h"
#include "report/listing_line.h"
#include "report/totals.h"
#include "run/stops.h"

namespace paksniff {
namespace {

// Holds a reference to the stream and a pointer to the options, owning neither, so both must
// outlive the report.
class ListingReport : public RunReport {
 public:
  ListingReport(ListingStream& out, bool archives) : out_(out), archives_(archives) {
    if (archives_) {
      out_.platform.setArchiveListener([this](const ArchiveSummary& s) { states_.count(s.state); });
    }
  }
  ~ListingReport() override {
    // The listener captured this object's address; left in place, it could be called after the
    // object is gone.
    if (archives_) out_.platform.setArchiveListener(nullptr);
  }

  void open() override {
    out_.platform.clearScreen();
    // The escape sequence goes out only when standard output is a device, so a redirected listing
    // does not begin with it.
    if (out_.platform.stdoutIsDevice()) {
      out_.platform.writeOut("\x1b[2J\r\n");
      out_.platform.flushOut();
    }
  }

  // Neither path returns: showUsage and fatalError both end by throwing ProcessExit, which is why
  // no status is returned here.
  int refuse(const CommandLineRefusal& refusal) override {
    if (refusal.kind == CommandLineRefusal::Kind::usage) showUsage(out_);
    fatalError(out_, refusal.message);
  }

  void begin(const Options& options, const std::vector<std::string>&) override {
    options_ = &options;
    if (options.loopSubdirs && !options.redirect) {
      showBoxedMessage(out_, "Searching subdirectories from " + options.startDir, false,
                       options.fullWidthBoxes);
    }
  }

  void directory(const std::string&) override {}

  void pass(int passIndex, bool found) override {
    const Options& options = *options_;
    passIndex_ = passIndex;
    // Raised again for each pass, as the files of a pass are listed under a header box of their
    // own.
    headerPending_ = true;
    // In a subdirectory walk a directory without matches is ordinary, so the box is left out
    // there, as it is in redirect mode.
    if (!found && !options.redirect && !options.loopSubdirs) {
      showBoxedMessage(out_, "No files matching " + options.pattern + " in " + options.currentDir,
                       false, options.fullWidthBoxes);
    }
  }

  void file(const FileEntry& entry, const Verdict& verdict, const FileFacts& facts) override {
    // No batch file can reach a file inside an archive.
    if (options_->redirect && facts.member.member) {
      membersLeftOut_ += 1;
      return;
    }
    printFileLine(out_, *options_, headerPending_, entry, verdict.label, passIndex_);
  }

  bool cannotOpen(const FileEntry&, const std::string&) override { return false; }

  bool notClassified(const FileEntry&, const std::string&, const std::string&) override {
    return false;
  }

  int finish(const Tally& tally) override {
    // The count grows only in redirect mode. One member gives "1 archive member", three give "3
    // archive members".
    if (membersLeftOut_ > 0) {
      out_.platform.reportError(std::to_string(membersLeftOut_) +
                                (membersLeftOut_ == 1 ? " archive member" : " archive members") +
                                " left out of the list: a batch file cannot reach files inside archives");
    }
    printTotals(out_, tally, *options_, options_->fullWidthBoxes);
    if (archives_ && !options_->redirect) {
      // Counts and words are paired by position, from c[0] for read to c[4] for at a limit, so a
      // change in the numbering of the states must be matched here.
      const auto& c = states_.counts;
      showBoxedMessage(out_,
                       "Archives: " + formatThousands(c[0]) + " read, " + formatThousands(c[1]) +
                           " damaged, " + formatThousands(c[2]) + " encrypted, " + formatThousands(c[3]) +
                           " method unread, " + formatThousands(c[4]) + " at a limit",
                       false, true);
    }
    return kExitOk;
  }

 private:
  ListingStream& out_;
  bool archives_;
  ArchiveStates states_;
  const Options* options_ = nullptr;
  bool headerPending_ = true;
  int passIndex_ = 0;
  int64_t membersLeftOut_ = 0;
};

}  // namespace

std::unique_ptr<RunReport> makeListingReport(ListingStream& out, bool archives) {
  return std::make_unique<ListingReport>(out, archives);
}

}  // namespace paksniff
