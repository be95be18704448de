// The one seam between paksniff and the operating system: every DOS service
// the program takes, in DOS terms (drive letters, '\', 8.3 names, attribute
// bytes, FAT stamps, code page 437). HostPlatform provides it on POSIX,
// VirtualPlatform in memory for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paksniff {

// The exit statuses of the program. Every way out the DOS program chooses is
// kExitOk; a run-time stop for an I/O failure exits with the host's error
// number (kExitBrokenPipe, quietly, when the reader of a pipe has gone).
enum ExitStatus : int {
  kExitOk = 0,
  kExitRecordedErrors = 1,  // --json wrote error records
  kExitUsage = 2,           // a command line the host cannot take
  kExitIoError = 5,         // an I/O failure without an error number of its own
  kExitOutOfMemory = 12,
  kExitBrokenPipe = 32,
};

// Thrown to end the run with an exit status; whoever started the run (main,
// or a test) catches it. `message`, when not empty, is the report of a
// run-time stop for standard error, without the program's name (see
// Platform::reportError). Planned stops pass all text on to standard output
// before they throw.
struct ProcessExit {
  int status = 0;
  std::string message;
};

// Ends the run with a run-time stop (an I/O error or exhausted memory).
// `message` names the call and what it acted on, then the host's reason:
// "read(C:\GAMES\X.EXE): Input/output error".
[[noreturn]] void runtimeStop(int status, std::string message);

// One entry of a directory search.
struct FindEntry {
  std::string name;  // 8.3 name, at most 12 characters
  uint8_t attr = 0;
  int64_t size = 0;
  uint32_t time = 0;  // packed FAT stamp
};

// What the caller of a directory search reads of its entries: everything,
// or names and attributes alone (the subdirectory scan, a totals-only run).
// With `names` a file's size, time and read-only bit may be left 0, which
// spares the host a look at each file; they may also be given.
enum class SearchNeeds { everything, names };

// A find-first/find-next search. The first call of next() yields the first
// entry; a false result is the error that ends the search.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  virtual bool next(FindEntry& entry) = 0;
};

// One file open for reading, in units of single bytes.
class File {
 public:
  virtual ~File() = default;
  // Reads up to `count` bytes at the current position; the number delivered,
  // or -1 when the read fails.
  virtual int64_t read(void* buffer, size_t count) = 0;
  // Absolute positioning; false when it fails. A position past the end is
  // allowed (a read there delivers nothing); a negative one fails.
  virtual bool seek(int64_t offset) = 0;
  // The file's size in bytes; a failure is a run-time stop.
  virtual int64_t size() = 0;
  // A failure is a run-time stop.
  virtual void close() = 0;
  // Bytes the file holds already, lent in place of a copy: what read(count)
  // would deliver at the current position, the position moving past them as
  // a read's does. They stay valid until the file is closed or goes.
  // Nothing, the position unchanged, when the file does not hold them (or
  // its read would fail): read() them then.
  struct Lent {
    const uint8_t* data = nullptr;
    size_t length = 0;
    // What the look of the read plan (ReadPlan::look) said of exactly these
    // bytes, when a host that read them ahead took it; nothing else.
    std::optional<bool> look{};
  };
  virtual std::optional<Lent> lend(size_t count) {
    (void)count;
    return std::nullopt;
  }

  // What a file that is an archive member tells beyond its bytes; a file of
  // the host is no member and its bytes are its own.
  struct MemberState {
    bool member = false;
    // Why a read reached bytes that could not be had (the member is damaged
    // or was not decoded): what was read is not the member, and it must not
    // be classified. Empty when every byte read was the member's.
    std::string unread;
    // A check value that did not match, though the bytes were decoded.
    std::string check;
    // What the archive says of the member: its packed size (-1 where it
    // does not say), its method, the check value it stores (hex; empty
    // where none), and whether the bytes decoded matched it (nothing when
    // it was not compared).
    int64_t packedSize = -1;
    std::string method;
    std::string storedCheck;
    std::optional<bool> checkMatched;
  };
  virtual MemberState memberState() const { return {}; }
};

// What the host knows of a listed file beyond its directory entry, for
// machine-readable output.
struct HostFileInfo {
  std::string hostName;  // the name as the host holds it: any bytes, not always UTF-8
  // Modification time in whole seconds since the epoch, and the offset of
  // local time from UTC then, in seconds east; nothing when it cannot be had.
  std::optional<int64_t> mtime;
  int32_t utcOffset = 0;
};

// The host directory that a DOS directory path names.
struct HostDirectoryInfo {
  std::string hostPath;  // absolute, ending in the host's separator; empty when unknown
  // For a directory inside archives: the chain of containers (the
  // archive's host path, then each member path that is itself an archive,
  // outermost first), and the directory's path within the innermost ("" at
  // its root, else ending in '/'). An empty chain outside archives.
  std::vector<std::string> containers;
  std::string withinContainer;
  // Why its entries cannot be read, in the host's words; empty when they can.
  std::string failure;
};

// What an archive the run entered held, as far as it could be read
// (--archives): for a catalogue that must know what it did not see.
struct ArchiveSummary {
  std::string hostPath;  // the archive's host path, '!' before each member path
  // The chain of containers, as HostDirectoryInfo holds it: the archive's
  // own host path, then each member path that is an archive, to this one.
  std::vector<std::string> containers;
  std::string format;  // "ZIP", "LZH", ...
  int64_t members = 0;   // files and directories listed
  int64_t programs = 0;  // of them, .COM and .EXE files
  std::vector<std::string> methods;  // those used, as the format names them
  // read, damaged (the archive or a member reads wrong), encrypted (a member
  // is), method_not_read (a member's method is not read here), limit_reached
  // (a limit kept members from being read); the first that holds of
  // limit_reached, damaged, encrypted, method_not_read.
  std::string state;
};

// Bytes of a file a run will read, for a host that reads ahead of it.
struct ReadRange {
  int64_t offset = 0;
  size_t count = 0;
};

// The reads that follow a file's first bytes. `mayReadMore`: the run may go
// on to read places that only the bytes of these ranges tell, beyond the one
// `leadsTo` tells: given the bytes read of ranges[leadsFrom], the range they
// lead to (where a jump lands), if any. `leadsTo` must be safe to call from
// any thread, as `plan` (below) is.
struct ReadPlan {
  std::vector<ReadRange> ranges;
  bool mayReadMore = false;
  size_t leadsFrom = 0;
  std::function<std::optional<ReadRange>(const uint8_t* bytes, size_t length)> leadsTo{};
  // A look at the bytes read of ranges[lookAt] (a search through them) that
  // a host reading ahead may take for the run, which finds it lent with
  // them (File::Lent::look); a function of those bytes alone, safe to call
  // from any thread.
  size_t lookAt = 0;
  std::function<bool(const uint8_t* bytes, size_t length)> look{};
};

// What a run will read of each file it is about to open: first `headBytes`
// from offset 0 (at most the file's size), then what `plan` says, given
// those first bytes and the file's size. `plan` must be safe to call from
// any thread: it looks at its arguments only.
struct ReadAhead {
  size_t headBytes = 0;
  std::function<ReadPlan(const uint8_t* head, size_t length, int64_t size)> plan;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Command line
  // The text that followed the program name, as typed (code page 437).
  virtual std::string commandTail() = 0;

  // --- Drives and paths
  // The current drive: 1 = A, 2 = B, 3 = C, ...
  virtual uint8_t currentDrive() = 0;
  // The current directory of a drive, without drive, colon or leading and
  // trailing '\' ("" at the root), for example "HOME\ANNA".
  virtual std::string currentDirectory(uint8_t drive) = 0;
  // Bytes per cluster of the volume holding `startDir` (a full DOS directory
  // path on drive `drive`), from the free-space query; 0 when it fails.
  virtual int64_t clusterBytes(uint8_t drive, const std::string& startDir) = 0;

  // --- Directory search
  // Starts a search for `pathPattern` (a DOS path whose last component may
  // hold wildcards) with an attribute mask: ordinary files (attributes 0, 1,
  // 32 and their sums) always match; hidden (2), system (4) and directory (16)
  // entries only when their bit is in the mask. `needs` says what the caller
  // reads of the entries.
  virtual std::unique_ptr<DirSearch> findFirst(const std::string& pathPattern, uint8_t attrMask,
                                               SearchNeeds needs = SearchNeeds::everything) = 0;

  // --- Files
  // Whether a path can be bound to a file object at all: one of at most a
  // directory path's length and a name.
  virtual bool canAssign(const std::string& path);
  // The attribute byte of a path; nothing when the query fails.
  virtual std::optional<uint8_t> fileAttributes(const std::string& path) = 0;
  // Opens a file read-only; nullptr when it cannot be opened.
  virtual std::unique_ptr<File> openRead(const std::string& path) = 0;
  // The files (full paths) the run is about to open, in the order it will
  // open them, and what it will read of each. A hint: a host may read ahead,
  // and what the run then opens and reads is what it would have been.
  virtual void expectOpens(const std::vector<std::string>& paths, const ReadAhead& readAhead) {
    (void)paths;
    (void)readAhead;
  }
  // The directories (full paths, each ending in '\\') the walk will search
  // later, in its order. A hint: a host may read their entries ahead.
  virtual void expectSearches(const std::vector<std::string>& dirPaths) { (void)dirPaths; }

  // --- Standard output
  // Buffered; a failed write is a run-time stop.
  virtual void writeOut(std::string_view bytes) = 0;
  // Passes everything buffered on to standard output.
  virtual void flushOut() = 0;
  // Whether standard output is a character device (a console).
  virtual bool stdoutIsDevice() = 0;
  // One line on standard error, as it stands (code page 437).
  virtual void writeError(std::string_view line) = 0;
  // The same for a line of host text (UTF-8: host paths, member names).
  virtual void writeHostError(std::string_view line) { writeError(line); }
  // The one shape of every report on standard error: "paksniff: " and the
  // message.
  void reportError(std::string_view message);
  // The same for a message in host text.
  void reportHostError(std::string_view message);
  // A problem a layer of the host's tree met with something it reads (a
  // damaged archive, a member that cannot be read, a limit reached): `where`
  // names it (a host path, '!' before each member), `problem` says what is
  // wrong, both host text. Said on standard error as "where: problem", and given to the
  // listener the run set, if any.
  using ProblemListener = std::function<void(std::string_view where, std::string_view problem)>;
  void reportProblem(std::string_view where, std::string_view problem);
  void setProblemListener(ProblemListener listener) { problemListener_ = std::move(listener); }
  // An archive the run entered, told once, when the walk first lists it
  // (before its members), to the listener the run set, if any.
  using ArchiveListener = std::function<void(const ArchiveSummary& summary)>;
  void reportArchive(const ArchiveSummary& summary) {
    if (archiveListener_) archiveListener_(summary);
  }
  void setArchiveListener(ArchiveListener listener) { archiveListener_ = std::move(listener); }

  // --- Console (acts on the screen and keyboard, never on standard output)
  virtual void clearScreen() = 0;                 // and cursor to the top left
  virtual void moveCursor(int column, int row) = 0;  // counted from 1
  virtual void waitKey() = 0;                     // one key, not echoed, thrown away
  virtual void soundOn(int hertz) = 0;
  virtual void delayMs(int milliseconds) = 0;
  virtual void soundOff() = 0;

  // --- Host details for machine-readable output (--json)
  // Bytes for standard output that the host writes exactly as given, in
  // whatever output form it writes the DOS text.
  virtual void writeRaw(std::string_view bytes) { writeOut(bytes); }
  // The host directory named by a full DOS directory path (ending in '\');
  // nothing when it names none or the platform cannot tell.
  virtual std::optional<HostDirectoryInfo> hostDirectory(const std::string&) {
    return std::nullopt;
  }
  // The host's name and time of the file at a full DOS path; nothing when
  // the platform cannot tell.
  virtual std::optional<HostFileInfo> hostFileInfo(const std::string&) { return std::nullopt; }
  // Why the file at a full DOS path cannot be opened or read, in the host's
  // words, from a fresh look at it; empty when the platform cannot tell.
  virtual std::string fileFailureReason(const std::string&) { return {}; }

 private:
  ProblemListener problemListener_;
  ArchiveListener archiveListener_;
};

}  // namespace paksniff
