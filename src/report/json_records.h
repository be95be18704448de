// The records of a --json run, one JSON object per line on standard output:
// the run, one per listed file, one per file or directory that cannot be
// read, and the totals. A file's record is built from the same verdict as
// its listing line, so the two always agree.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "report/archive_states.h"
#include "report/record_fields.h"
#include "report/run_report.h"
#include "shared/features.h"
#include "shared/types.h"

namespace paksniff {

namespace json {
class ObjectWriter;
}

// The version of the record layout documented in doc/json.md.
constexpr int kJsonSchemaVersion = 1;

// What a file record says about the classification, read from the verdict
// and its label exactly as the listing line shows them.
struct JsonVerdictFields {
  std::optional<std::string_view> compressor;  // as the totals table spells it
  std::optional<std::string_view> version;     // the label's text after "v. "
  std::optional<bool> pkliteExtra, pkliteLarge;  // PKLITE only
  bool windows = false;
  bool overlay = false;
  std::optional<std::string_view> misnamed;  // "not_com", "not_exe"
  std::optional<std::string_view> evidence;  // "mark", "code"; with a compressor only
  std::optional<std::string_view> extender, extenderVersion;  // --deep: the DOS extender's stub
};
// The texts of the fields point into the verdict.
JsonVerdictFields jsonVerdictFields(const Verdict& verdict);

// ISO 8601 with the UTC offset: "1993-06-21T13:05:08+02:00".
std::string isoTime(int64_t seconds, int32_t utcOffset);
void appendIsoTime(std::string& out, int64_t seconds, int32_t utcOffset);

// Writes the records of one run through the platform's raw output and asks
// the platform for the host's side of each path: a directory's host path
// once when its listing begins, a file's name and time with its record.
// Every problem the platform meets inside an archive is a record too.
class JsonReport : public RunReport {
 public:
  // With `features.archives` files may be archive members, and each file
  // and error record says where in the archives it lies.
  JsonReport(Platform& platform, const Features& features);
  ~JsonReport() override;

  // The run as a RunReport: a run record, one per shown file and per file
  // or directory that cannot be read, the totals; exit status 1 after an
  // error record, 2 when the command line is not run.
  void open() override {}
  int refuse(const CommandLineRefusal& refusal) override;
  void begin(const Options& options, const std::vector<std::string>& patterns) override;
  void directory(const std::string& dosDir) override { beginDirectory(dosDir); }
  void pass(int, bool) override {}
  void file(const FileEntry& entry, const Verdict& verdict, const FileFacts& facts) override;
  bool cannotOpen(const FileEntry& entry, const std::string& message) override;
  bool notClassified(const FileEntry& entry, const std::string& message,
                     const std::string& reason) override;
  int finish(const Tally& tally) override;

  // A command line the DOS program would have answered with its usage
  // screen or a fatal error: the only record of such a run.
  void commandLineError(std::string_view message);
  // `patterns`: the search patterns of the passes.
  void run(const Options& options, const Features& features,
           const std::vector<std::string>& patterns);
  // A directory's listing begins; its error record when it cannot be read.
  void beginDirectory(const std::string& dosDir);
  // A file of the current directory that could not be opened or read;
  // `message` is what the DOS program would have stopped with, `reason`
  // why, when the caller knows (else the platform is asked).
  void fileError(const FileEntry& entry, std::string_view message, std::string_view reason = {});
  // A problem met inside an archive (as said on standard error): `where`
  // is the archive's host path, '!' before each member path.
  void archiveError(std::string_view where, std::string_view problem);
  // An archive the walk entered, before its members.
  void archive(const ArchiveSummary& summary);
  void totals(const Tally& tally);

  // How many error records were written.
  int errors() const { return errors_; }

 private:
  // Appends "path" (and "path_bytes_hex" when it is not UTF-8) for a host path.
  void pathFields(FieldSink& object, const std::string& hostPath, bool known);
  // With archives: "containers" and "member" of a file of the current directory.
  void containerFields(FieldSink& object, const std::string& hostName, bool known);
  // The fields of a file record after its "type".
  void fileFields(FieldSink& object, const FileEntry& entry, const Verdict& verdict,
                  const FileFacts& facts);
  // With --csv: an error said on standard error, in place of its record.
  void errorLine(std::string_view message, std::string_view reason);
  void emit();

  Platform& platform_;
  Features features_;
  std::string line_;
  std::string dosDir_;
  std::string dosPath_, hostPath_, time_;  // kept to be reused by each record
  std::string hostDir_;  // empty when the platform cannot tell
  bool archives_ = false;
  std::vector<std::string> containers_;  // of the current directory
  std::string withinContainer_;
  // With --csv: the columns of the header row.
  std::vector<std::string> columns_;
  ArchiveStates states_;
  // With --hash: the files recorded, by their first digest.
  std::unordered_map<std::string, int64_t> copies_;
  int errors_ = 0;
};

}  // namespace paksniff
