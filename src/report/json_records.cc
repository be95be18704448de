/*
 * Turns the events of one run into lines of JSON, or of CSV when that feature is on. A run calls
 * begin first, then beginDirectory ahead of the files of each directory, then file or fileError
 * for those files, and finish last. beginDirectory leaves the DOS and host directory in members,
 * which the file records join with the entry's name. Records are assembled in line_, which emit
 * writes out and empties, so one has to be finished before the next is begun. Errors met on the
 * way add to errors_, from which finish takes the exit status.
 */
#include "report/json_records.h"

#include <algorithm>
#include <charconv>

#include "detect/catalogue.h"
#include "detect/probes.h"
#include "shared/host_text.h"
#include "report/csv_row.h"
#include "report/json_writer.h"
#include "shared/version.h"

namespace paksniff {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Division in C++ cuts toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 by 86400 gives -1, not 0. Times before 1970 depend on it.
int64_t floorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The proleptic Gregorian date of a day counted from 1970-01-01.
void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Counting from 1 March puts the leap day at the end of its year, so it shifts no month. Day 0
  // becomes 719468, which is era 4, day 135080 of the era, year 369 of the era, day 306 of that
  // year, and comes out as 1970-01-01.
  days += 719468;  // from 0000-03-01
  // An era is 400 Gregorian years, 146097 days. Rounding down keeps dayOfEra within 0 to 146096
  // for days before the year 0 as well.
  const int64_t era = floorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365: one for each 1460 days, given back for each
  // century of 36524 days. The last term holds day 146096, the era's final leap day, in year 399
  // instead of letting it spill into year 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, each run of five months has 153 days, so this linear formula finds the month
  // without a table, and the next line inverts it to get the month's first day.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 is March
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February close the March-based year, so they belong to the following calendar
  // year.
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// The width is a minimum: 7 in two places gives 07, while 12345 in four places stays whole. The
// value must not be negative, or the zeros would land in front of its minus sign. The buffer holds
// any 64-bit number, so the error result needs no check.
void appendPadded(std::string& out, int64_t value, int width) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  const size_t length = static_cast<size_t>(end - digits);
  if (length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, '0');
  out.append(digits, length);
}

// Any letter outside the four cases reads as "none". The views point at literals and so outlive
// the call.
std::string_view modeName(char mode) {
  switch (mode) {
    case 'A': return "all";
    case 'C': return "compressed";
    case 'U': return "uncompressed";
    case 'M': return "misnamed";
    default: return "none";
  }
}

// Size is the answer for any key that is not N, D or T, not for one letter alone.
std::string_view sortName(char sortKey) {
  switch (sortKey) {
    case 'N': return "name";
    case 'D': return "date";
    case 'T': return "time";
    default: return "size";
  }
}

// The range check guards the table access. An empty view means there is no name, which the callers
// turn into an unset or null field.
std::string_view compressorName(CompressorId id) {
  return id >= 1 && id <= kLastCompressorId ? CompressorNames[id] : std::string_view();
}

}  // namespace

JsonVerdictFields jsonVerdictFields(const Verdict& verdict) {
  JsonVerdictFields fields;
  // Compressor and evidence are set together, so a record cannot carry evidence without naming
  // what it is evidence of.
  if (!compressorName(verdict.compId).empty()) {
    fields.compressor = compressorName(verdict.compId);
    fields.evidence = verdict.evidence == Evidence::code ? "code" : "mark";
  }
  if (verdict.compId != 0 && !verdict.version.empty()) fields.version = verdict.version;
  // For other packers these two stay unset and are written as null, so false tells of a PKLITE
  // file that lacks the property.
  if (verdict.compId == kPkliteId) {
    fields.pkliteExtra = verdict.pkliteExtra;
    fields.pkliteLarge = verdict.pkliteLarge;
  }
  fields.windows = verdict.windows;
  fields.overlay = verdict.overlay;
  if (verdict.status == ExtensionStatus::NotCom) fields.misnamed = "not_com";
  if (verdict.status == ExtensionStatus::NotExe) fields.misnamed = "not_exe";
  if (!verdict.extender.empty()) {
    fields.extender = verdict.extender;
    if (!verdict.extenderVersion.empty()) fields.extenderVersion = verdict.extenderVersion;
  }
  return fields;
}

std::string isoTime(int64_t seconds, int32_t utcOffset) {
  std::string text;
  appendIsoTime(text, seconds, utcOffset);
  return text;
}

// Both arguments are in seconds, and the date is that of the local clock. Second 0 with an offset
// of -18000 is local second -18000: day -1 with 68400 seconds gone, written as
// 1969-12-31T19:00:00-05:00. The text is appended, so a caller reusing a string must clear it
// first.
void appendIsoTime(std::string& text, int64_t seconds, int32_t utcOffset) {
  const int64_t local = seconds + utcOffset;
  const int64_t days = floorDivide(local, kSecondsPerDay);
  // Since days is rounded down, this lies within 0 to 86399 and the hour, minute and second below
  // need no sign handling.
  const int64_t ofDay = local - days * kSecondsPerDay;
  int64_t year;
  int month, day;
  civilFromDays(days, year, month, day);

  // The sign is written apart because appendPadded pads only numbers that are not negative.
  if (year < 0) text += '-';
  appendPadded(text, year < 0 ? -year : year, 4);
  text += '-';
  appendPadded(text, month, 2);
  text += '-';
  appendPadded(text, day, 2);
  text += 'T';
  appendPadded(text, ofDay / 3600, 2);
  text += ':';
  appendPadded(text, ofDay / 60 % 60, 2);
  text += ':';
  appendPadded(text, ofDay % 60, 2);
  // Widened before the negation, so that even the lowest 32-bit offset has a positive counterpart.
  const int64_t offset = utcOffset < 0 ? -static_cast<int64_t>(utcOffset) : utcOffset;
  text += utcOffset < 0 ? '-' : '+';
  appendPadded(text, offset / 3600, 2);
  text += ':';
  appendPadded(text, offset / 60 % 60, 2);
  // Offsets of whole minutes are the rule; old local mean times are not.
  if (offset % 60 != 0) {
    text += ':';
    appendPadded(text, offset % 60, 2);
  }
}

JsonReport::JsonReport(Platform& platform, const Features& features)
    : platform_(platform), features_(features), archives_(features.archives) {
  // Both listeners capture this object, so it must stay at its address while they are registered,
  // and the platform must outlive it.
  platform_.setProblemListener([this](std::string_view where, std::string_view problem) {
    archiveError(where, problem);
  });
  if (archives_) platform_.setArchiveListener([this](const ArchiveSummary& s) { archive(s); });
}

JsonReport::~JsonReport() {
  // Without this the platform would be left with callbacks into a destroyed object.
  platform_.setProblemListener(nullptr);
  platform_.setArchiveListener(nullptr);
}

// A CSV run has no row for an archive, so there the summary goes no further than the count.
void JsonReport::archive(const ArchiveSummary& summary) {
  states_.count(summary.state);
  if (features_.csv) return;
  auto list = [](const std::vector<std::string>& items) {
    std::string text = "[";
    for (const std::string& item : items) {
      // Each item adds at least its two quotes, so a length above 1 shows that an item came
      // before, even an empty one.
      if (text.size() > 1) text += ',';
      json::appendUtf8String(text, item);
    }
    return text + "]";
  };
  json::ObjectWriter object(line_);
  object.utf8("type", "archive");
  pathFields(object, summary.hostPath, true);
  object.raw("containers", list(summary.containers))
      .utf8("format", summary.format)
      .number("members", summary.members)
      .number("programs", summary.programs)
      .raw("methods", list(summary.methods))
      .utf8("state", summary.state)
      .end();
  emit();
}

// The exit status is the usage one for either kind of refusal. Only a fatal one brings its own
// message; the other gets a fixed text.
int JsonReport::refuse(const CommandLineRefusal& refusal) {
  const std::string message = refusal.kind == CommandLineRefusal::Kind::fatal
                                  ? refusal.message
                                  : "the command line calls for the usage screen (see paksniff --help)";
  if (features_.csv) {
    errorLine(message, {});
  } else {
    commandLineError(message);
  }
  return kExitUsage;
}

void JsonReport::begin(const Options& options, const std::vector<std::string>& patterns) {
  if (!features_.csv) {
    run(options, features_, patterns);
    return;
  }
  // The header row: the names of a file record's fields, as one of a file
  // with every fact that brings fields of its own.
  CsvRow names;
  names.utf8("type", "file");
  Verdict full;
  FileFacts facts;
  // One empty digest for each algorithm asked for, so that each gets its column.
  facts.digests.assign(features_.digests.size(), std::string());
  // Running the same function that fills the rows keeps the header in step with them: a field
  // added to fileFields gets its column here by itself.
  fileFields(names, FileEntry{}, full, facts);
  columns_ = names.names();
  line_ = names.header();
  emit();
}

bool JsonReport::cannotOpen(const FileEntry& entry, const std::string& message) {
  // A catalogue run goes on past a file it cannot open.
  fileError(entry, message);
  return true;
}

bool JsonReport::notClassified(const FileEntry& entry, const std::string& message,
                               const std::string& reason) {
  // A catalogue must not take a file it could not read for uncompressed.
  fileError(entry, message, reason);
  return true;
}

// Errors count toward the status in a CSV run too, although that run writes no totals.
int JsonReport::finish(const Tally& tally) {
  if (!features_.csv) totals(tally);
  return errors_ > 0 ? kExitRecordedErrors : kExitOk;
}

void JsonReport::emit() {
  platform_.writeRaw(line_);
  line_.clear();
}

// When known is false, hostPath is not looked at and may hold anything.
void JsonReport::pathFields(FieldSink& object, const std::string& hostPath, bool known) {
  if (!known) {
    object.null("path");
    if (features_.csv) object.null("path_bytes_hex");
    return;
  }
  object.utf8("path", hostPath);
  // Only CSV needs this test, as JSON escapes control characters without loss. For a CSV row, a
  // name of the bytes 61 01 62 also gets the hex text 610162.
  const bool controls = features_.csv && std::any_of(hostPath.begin(), hostPath.end(), [](char c) {
                          return static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
                        });
  if (!json::isValidUtf8(hostPath) || controls) {
    // (A CSV cell shows a control character as its picture: the bytes
    // tell the name.)
    object.utf8("path_bytes_hex", json::hexBytes(hostPath));
  } else if (features_.csv) {
    // A row has every column.
    object.null("path_bytes_hex");
  }
}

// The reason is UTF-8 and the message CP437, so the reason is converted before the two are joined.
void JsonReport::errorLine(std::string_view message, std::string_view reason) {
  std::string line(message);
  if (!reason.empty()) {
    line += ": ";
    line += utf8ToCp437(reason, '?');
  }
  platform_.reportError(line);
}

// Has the keys common to the error records, with null where a command line has no path or reason
// to give.
void JsonReport::commandLineError(std::string_view message) {
  ++errors_;
  json::ObjectWriter(line_)
      .utf8("type", "error")
      .utf8("entry", "command_line")
      .null("path")
      .null("dos_path")
      .cp437("message", message)
      .null("reason")
      .end();
  emit();
}

void JsonReport::run(const Options& options, const Features& features,
                     const std::vector<std::string>& patterns) {
  std::optional<HostDirectoryInfo> start = platform_.hostDirectory(options.startDir);
  // An empty host path counts as unknown, like a missing answer.
  const bool startKnown = start && !start->hostPath.empty();

  std::string patternList = "[";
  for (const std::string& pattern : patterns) {
    if (patternList.size() > 1) patternList += ',';
    json::appendCp437String(patternList, pattern);
  }
  patternList += ']';
  // The file pattern as parsed; "..." marks a name given without extension.
  std::string pattern = options.pattern;
  // With the extension "...", a pattern of FOO... is reported as FOO, and a bare "..." becomes
  // empty and then "*" on the next line.
  if (options.extension == "..." && pattern.size() >= 3) pattern.resize(pattern.size() - 3);
  if (pattern.empty()) pattern.assign(1, '*');

  // The options are built as an object of their own and put into the record as raw JSON. It is
  // closed with end(false), since a line break there would split the record over two lines.
  std::string settings;
  json::ObjectWriter optionsObject(settings);
  optionsObject.utf8("mode", modeName(options.mode));
  // '@' stands for no letter chosen, so both fields are null. A letter that leads to no compressor
  // name is still reported, with only the name null.
  if (options.compressorLetter == '@') {
    optionsObject.null("compressor_letter").null("compressor");
  } else {
    optionsObject.cp437("compressor_letter", std::string_view(&options.compressorLetter, 1));
    std::string_view name = compressorName(compressorForLetter(options.compressorLetter));
    if (name.empty()) optionsObject.null("compressor");
    else optionsObject.utf8("compressor", name);
  }
  optionsObject.utf8("sort", sortName(options.sortKey)).boolean("subdirectories", options.loopSubdirs);
  if (options.sizeFilter) optionsObject.number("size_limit", options.sizeThreshold);
  else optionsObject.null("size_limit");
  optionsObject.boolean("totals_only", options.totalsOnly)
      .boolean("exepack_testing", options.exepackTesting)
      .boolean("verbose", options.verbose)
      .boolean("redirect", options.redirect)
      .boolean("deep", features.deep)
      .end(false);

  json::ObjectWriter object(line_);
  object.utf8("type", "run")
      .utf8("program", kProgramName)
      .utf8("version", kProgramVersion)
      .number("schema", kJsonSchemaVersion);
  if (startKnown) {
    object.utf8("start_dir", start->hostPath);
    if (!json::isValidUtf8(start->hostPath)) {
      object.utf8("start_dir_bytes_hex", json::hexBytes(start->hostPath));
    }
  } else {
    object.null("start_dir");
  }
  object.cp437("start_dir_dos", options.startDir)
      .cp437("pattern", pattern)
      .raw("patterns", patternList)
      .number("cluster_size", options.clusterSize)
      .raw("options", settings)
      .end();
  emit();
}

// Has to run before the files of the directory. Everything is cleared first, so that when the
// platform knows nothing of this directory, its files do not inherit the host path or containers
// of the previous one.
void JsonReport::beginDirectory(const std::string& dosDir) {
  dosDir_ = dosDir;
  hostDir_.clear();
  containers_.clear();
  withinContainer_.clear();
  std::optional<HostDirectoryInfo> dir = platform_.hostDirectory(dosDir);
  if (!dir) return;
  hostDir_ = dir->hostPath;
  containers_ = dir->containers;
  withinContainer_ = dir->withinContainer;
  // The host path and containers are already stored here, so a directory that failed can still
  // name its path in the error record.
  if (dir->failure.empty()) return;
  ++errors_;
  if (features_.csv) {
    errorLine("cannot read directory " + dosDir, dir->failure);
    return;
  }
  json::ObjectWriter object(line_);
  object.utf8("type", "error").utf8("entry", "directory");
  pathFields(object, hostDir_, !hostDir_.empty());
  object.cp437("dos_path", dosDir)
      .cp437("message", "cannot read directory " + dosDir)
      .utf8("reason", dir->failure)
      .end();
  emit();
}

// Without archives the two keys are left out altogether; with them they are present in each file
// record, null for a file outside any container.
void JsonReport::containerFields(FieldSink& object, const std::string& hostName, bool known) {
  if (!archives_) return;
  if (!known || containers_.empty()) {
    object.null("containers").null("member");
    return;
  }
  std::string chain = "[";
  for (const std::string& container : containers_) {
    if (chain.size() > 1) chain += ',';
    json::appendUtf8String(chain, container);
  }
  chain += ']';
  object.raw("containers", chain).utf8("member", withinContainer_ + hostName);
}

void JsonReport::archiveError(std::string_view where, std::string_view problem) {
  ++errors_;
  // Standard error has said it already.
  if (features_.csv) return;
  json::ObjectWriter object(line_);
  object.utf8("type", "error").utf8("entry", "archive");
  // The path already runs through the archive to the member, which is why the container fields
  // below are null.
  pathFields(object, std::string(where), true);
  object.null("dos_path").utf8("message", problem).null("reason");
  if (archives_) object.null("containers").null("member");
  object.end();
  emit();
}

// Apart from path_bytes_hex in JSON, a fact that is missing is written as null and its key kept,
// so the set of keys depends on the features and not on the file. The CSV columns rest on this; a
// new field needs its null branch too.
void JsonReport::fileFields(FieldSink& object, const FileEntry& entry, const Verdict& verdict,
                            const FileFacts& facts) {
  dosPath_.assign(dosDir_).append(entry.name);
  std::optional<HostFileInfo> host = platform_.hostFileInfo(dosPath_);
  const JsonVerdictFields fields = jsonVerdictFields(verdict);
  // Without an answer from the platform, hostPath_ still holds the path of an earlier file. The
  // known flag passed to pathFields keeps that from being written.
  if (host) hostPath_.assign(hostDir_).append(host->hostName);

  pathFields(object, hostPath_, host && !hostDir_.empty());
  object.cp437("dos_path", dosPath_).number("size", entry.size);
  if (host && host->mtime) {
    time_.clear();
    appendIsoTime(time_, *host->mtime, host->utcOffset);
    object.utf8("mtime", time_);
  } else {
    object.null("mtime");
  }
  if (fields.compressor) object.utf8("compressor", *fields.compressor);
  else object.null("compressor");
  if (fields.version) object.cp437("version", *fields.version);
  else object.null("version");
  if (fields.pkliteExtra) object.boolean("pklite_extra", *fields.pkliteExtra);
  else object.null("pklite_extra");
  if (fields.pkliteLarge) object.boolean("pklite_large", *fields.pkliteLarge);
  else object.null("pklite_large");
  object.boolean("windows", fields.windows).boolean("overlay", fields.overlay);
  if (fields.misnamed) object.utf8("misnamed", *fields.misnamed);
  else object.null("misnamed");
  if (fields.evidence) object.utf8("evidence", *fields.evidence);
  else object.null("evidence");
  if (features_.deep) {
    if (fields.extender) object.utf8("extender", *fields.extender);
    else object.null("extender");
    if (fields.extenderVersion) object.cp437("extender_version", *fields.extenderVersion);
    else object.null("extender_version");
  }
  if (archives_) {
    containerFields(object, host ? host->hostName : std::string(), host && !hostDir_.empty());
    if (facts.member.check.empty()) object.null("fault");
    else object.utf8("fault", facts.member.check);
    // What the archive says of a member.
    const File::MemberState& m = facts.member;
    // A negative packed size means that none is known, and a file that is no member has none
    // either.
    if (m.member && m.packedSize >= 0) object.number("packed_size", m.packedSize);
    else object.null("packed_size");
    if (m.method.empty()) object.null("method");
    else object.utf8("method", m.method);
    if (m.storedCheck.empty()) object.null("stored_crc");
    else object.utf8("stored_crc", m.storedCheck);
    // Three outcomes: true or false when a comparison was made, null when there was none.
    if (m.checkMatched) object.boolean("crc_matched", *m.checkMatched);
    else object.null("crc_matched");
  }
  // Digests are matched to the algorithms by position, so facts.digests must be in the order of
  // features_.digests. Where it is shorter, the rest are null.
  for (size_t i = 0; i < features_.digests.size(); ++i) {
    const std::string_view name = digestName(features_.digests[i]);
    if (i < facts.digests.size()) object.utf8(name, facts.digests[i]);
    else object.null(name);
  }
}

void JsonReport::file(const FileEntry& entry, const Verdict& verdict, const FileFacts& facts) {
  // The first digest alone decides whether two files are the same. A file that ends in fileError
  // does not reach this count.
  if (!facts.digests.empty()) copies_[facts.digests.front()] += 1;
  if (features_.csv) {
    CsvRow row;
    row.utf8("type", "file");
    fileFields(row, entry, verdict, facts);
    // The cells under the header's columns, by name.
    CsvRow ordered;
    // The header decides the order: a column the row lacks becomes null, and a field the header
    // lacks is dropped.
    for (size_t c = 0; c < columns_.size(); ++c) {
      bool found = false;
      for (size_t i = 0; i < row.names().size() && !found; ++i) {
        if (row.names()[i] == columns_[c]) {
          ordered.utf8(columns_[c], row.cell(i));
          found = true;
        }
      }
      if (!found) ordered.null(columns_[c]);
    }
    line_ = ordered.row();
    emit();
    return;
  }
  json::ObjectWriter object(line_);
  object.utf8("type", "file");
  fileFields(object, entry, verdict, facts);
  object.end();
  emit();
}

// A reason from the caller wins; the platform is asked only when that is empty. In a CSV run the
// file gets a line on the error output and no row.
void JsonReport::fileError(const FileEntry& entry, std::string_view message, std::string_view known) {
  ++errors_;
  dosPath_.assign(dosDir_).append(entry.name);
  std::optional<HostFileInfo> host = platform_.hostFileInfo(dosPath_);
  std::string reason = known.empty() ? platform_.fileFailureReason(dosPath_) : std::string(known);
  if (host) hostPath_.assign(hostDir_).append(host->hostName);
  if (features_.csv) {
    errorLine(message, reason);
    return;
  }

  json::ObjectWriter object(line_);
  object.utf8("type", "error").utf8("entry", "file");
  pathFields(object, hostPath_, host && !hostDir_.empty());
  object.cp437("dos_path", dosPath_).cp437("message", message);
  if (reason.empty()) object.null("reason");
  else object.utf8("reason", reason);
  containerFields(object, host ? host->hostName : std::string(), host && !hostDir_.empty());
  object.end();
  emit();
}

void JsonReport::totals(const Tally& tally) {
  std::string perCompressor;
  json::ObjectWriter compressors(perCompressor);
  // With --deep, also every packer beyond the twelve.
  const int lastId = features_.deep ? kLastCompressorId : kCompressorCount;
  // Id 0 is left out because its slot counts the uncompressed files, reported below under a key of
  // their own.
  for (int id = 1; id <= lastId; ++id) {
    compressors.number(CompressorNames[static_cast<size_t>(id)], tally[id]);
  }
  compressors.end(false);

  const int64_t compressed = tally[tally::compressedTotal];
  const int64_t uncompressed = tally[tally::perCompressor(0)];
  json::ObjectWriter object(line_);
  object.utf8("type", "totals")
      .number("compressed_total", compressed)
      .number("compressed_shown", tally[tally::compressedShown])
      .number("uncompressed", uncompressed)
      .number("total", compressed + uncompressed)
      .raw("compressors", perCompressor)
      .number("windows_files", tally[tally::windowsFiles])
      .number("overlay_files", tally[tally::overlayFiles])
      .number("not_com_files", tally[tally::notComFiles])
      .number("not_com_shown", tally[tally::notComShown])
      .number("not_exe_files", tally[tally::notExeFiles])
      .number("not_exe_shown", tally[tally::notExeShown])
      .number("errors", errors_);
  if (archives_) {
    std::string byState;
    json::ObjectWriter states(byState);
    // Names and counts are paired by index, and states with a count of 0 are written as well.
    for (size_t i = 0; i < ArchiveStates::kNames.size(); ++i) states.number(ArchiveStates::kNames[i], states_.counts[i]);
    states.end(false);
    object.raw("archives", byState);
  }
  if (!features_.digests.empty()) {
    int64_t duplicates = 0;
    for (const auto& [digest, count] : copies_) {
      // Counts each file of a group, the first included: digests A, A, A, B give 2 distinct files
      // and 3 duplicates.
      if (count > 1) duplicates += count;
    }
    object.number("distinct_files", static_cast<int64_t>(copies_.size()))
        .number("duplicate_files", duplicates);
  }
  object.end();
  emit();
}

}  // namespace paksniff
