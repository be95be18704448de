// An in-memory DOS machine for tests: drives with their cluster sizes,
// directories and files with the exact 8.3 names, attribute bytes, sizes and
// stamps a test gives, failures a test can switch on, and a console and
// standard output that record what the program did. Its directory search,
// attributes and opens are those of the host: a DOS drive over an in-memory
// host tree per drive letter, whose entries keep their FAT entries. Each
// name as given is an entry's host name, so the drive reports a valid 8.3
// name as it stands, in host byte order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/memory/memory_tree.h"
#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

class DosDrives;

class VirtualPlatform : public Platform {
 public:
  // One console action, with how many bytes had been written to standard
  // output when it happened.
  struct ConsoleEvent {
    std::string action;  // "clear", "cursor 1,24", "key", "sound 560", "delay 50", "nosound"
    size_t outputOffset = 0;
    bool operator==(const ConsoleEvent&) const = default;
  };

  VirtualPlatform();
  VirtualPlatform(VirtualPlatform&&) noexcept;
  VirtualPlatform& operator=(VirtualPlatform&&) noexcept;
  ~VirtualPlatform() override;

  // --- Setting the machine up. Paths are full DOS paths ("C:\GAMES\X.EXE"),
  // in any case; each name is taken in the case first given. Missing parent
  // directories are made with attribute 16. A name that is no valid 8.3
  // name is the host name of an entry the drive gives an alias. Changing
  // the machine starts its drives afresh, as a new run finds them.
  void setCommandTail(std::string tail) { commandTail_ = std::move(tail); }
  // Makes `path` ("C:\WORK") the current directory of its drive and that
  // drive the current one.
  void setCurrentDirectory(const std::string& path);
  // A drive exists when it has a cluster size; C: starts with 512.
  void setClusterSize(char drive, int64_t bytes);
  void addDirectory(const std::string& path, uint8_t attributes = 16);
  void addFile(const std::string& path, std::string bytes, uint8_t attributes = 32,
               uint32_t time = 0);
  // A file whose directory entry says `size` while its bytes stay as given.
  void addFileWithSize(const std::string& path, std::string bytes, int64_t size,
                       uint8_t attributes = 32, uint32_t time = 0);
  void setStdoutIsDevice(bool device) { stdoutIsDevice_ = device; }

  // --- The host side, for machine-readable output. By default a directory
  // C:\A\B\ is the host directory /A/B/, a file's host name is its DOS
  // name, and its time is its stamp taken as UTC. A host name set here is
  // the entry's name in the host tree: the drive names it from there.
  void setHostDirectory(const std::string& dosDir, std::string hostPath);
  void setHostName(const std::string& path, std::string hostName);
  void setModified(const std::string& path, int64_t seconds, int32_t utcOffset);
  // The directory cannot be read: its searches find "." and ".." alone, and
  // the host says why.
  void failListing(const std::string& dosDir, std::string reason = "Permission denied");
  // The host's words for a failed open or read of `path`.
  void setFailureReason(const std::string& path, std::string reason);
  // The host tree of a drive, for a test that changes it while a run reads
  // it (what is changed there the drive finds as a host's drive would).
  MemoryTree& hostTree(char drive = 'C');

  // --- Failures
  void failAssign(const std::string& path) { failAssign_.insert(key(path)); }
  void failAttributes(const std::string& path) { failAttributes_.insert(key(path)); }
  // Opens of `path` fail: every one, or only the first `times`.
  void failOpen(const std::string& path, int times = -1);
  void failRead(const std::string& path);
  // The open file's size query reports `size` (a file that changed after its
  // directory entry was read).
  void reportSize(const std::string& path, int64_t size);
  // Standard output fails once this many bytes have been written.
  void failWritesAfter(size_t bytes, int error) { writeLimit_ = bytes; writeError_ = error; }

  // --- What happened
  // Everything written to standard output, passed on or still buffered.
  std::string written() const { return flushed_ + buffered_; }
  // What was passed on to standard output.
  const std::string& flushed() const { return flushed_; }
  // What was written to standard error, one line each.
  const std::string& errors() const { return errors_; }
  const std::vector<ConsoleEvent>& console() const { return console_; }
  // Paths opened, in order.
  const std::vector<std::string>& opened() const { return opened_; }
  int openFiles() const { return openFiles_; }
  int maxOpenFiles() const { return maxOpenFiles_; }
  // Read and seek calls made on files, for checking how a file was read.
  int readCalls() const { return readCalls_; }
  int seekCalls() const { return seekCalls_; }
  int searchesStarted() const { return searchesStarted_; }
  // How many of them asked for names and attributes alone.
  int nameSearchesStarted() const { return nameSearchesStarted_; }
  // How many of the bytes written came through writeRaw.
  size_t rawBytes() const { return rawBytes_; }

  // --- Platform
  std::string commandTail() override { return commandTail_; }
  uint8_t currentDrive() override { return currentDrive_; }
  std::string currentDirectory(uint8_t drive) override;
  int64_t clusterBytes(uint8_t drive, const std::string& startDir) override;
  // Searches for names alone are counted.
  std::unique_ptr<DirSearch> findFirst(const std::string& pathPattern, uint8_t attrMask,
                                       SearchNeeds needs = SearchNeeds::everything) override;
  bool canAssign(const std::string& path) override;
  std::optional<uint8_t> fileAttributes(const std::string& path) override;
  std::unique_ptr<File> openRead(const std::string& path) override;
  void writeOut(std::string_view bytes) override;
  void flushOut() override;
  bool stdoutIsDevice() override { return stdoutIsDevice_; }
  void writeError(std::string_view line) override { errors_ += line; errors_ += '\n'; }
  void clearScreen() override { record("clear"); }
  void moveCursor(int column, int row) override;
  void waitKey() override { record("key"); }
  void soundOn(int hertz) override { record("sound " + std::to_string(hertz)); }
  void delayMs(int milliseconds) override { record("delay " + std::to_string(milliseconds)); }
  void soundOff() override { record("nosound"); }
  void writeRaw(std::string_view bytes) override;
  std::optional<HostDirectoryInfo> hostDirectory(const std::string& dosDir) override;
  std::optional<HostFileInfo> hostFileInfo(const std::string& dosPath) override;
  std::string fileFailureReason(const std::string& dosPath) override;

 private:
  class CountedFile;

  static std::string key(const std::string& path);
  // The tree of a drive letter, made (with no cluster size) when asked to.
  MemoryTree* treeOf(char letter, bool make);
  // The host path in its drive's tree of a full DOS path, its directories
  // made when `make` (the last component too when `asDirectory`); no tree
  // when it is not there.
  struct Place {
    MemoryTree* tree = nullptr;
    std::string hostPath;
  };
  Place placeOf(const std::string& path, bool make = false, bool asDirectory = false);
  // Changes the entry at a DOS path; a path that names nothing is a fault of
  // the test.
  void edit(const std::string& path, const std::function<void(MemoryTree::Entry&)>& change);
  DosDrives& drives();
  void changed();
  void record(std::string action) { console_.push_back({std::move(action), written().size()}); }

  std::string commandTail_;
  uint8_t currentDrive_ = 3;
  std::map<char, std::string> currentDirs_;
  std::map<char, std::unique_ptr<MemoryTree>> trees_;
  // Host paths by DOS path (key() without a final '\'), as the test named them.
  std::map<std::string, std::string> hostPaths_;
  std::unique_ptr<DosDrives> drives_;  // made at first use after each change
  bool stdoutIsDevice_ = false;

  std::set<std::string> failAssign_, failAttributes_;
  std::map<std::string, int32_t> utcOffsets_;
  size_t writeLimit_ = SIZE_MAX;
  int writeError_ = 0;

  std::string flushed_, buffered_, errors_;
  std::vector<ConsoleEvent> console_;
  std::vector<std::string> opened_;
  int openFiles_ = 0, maxOpenFiles_ = 0;
  int readCalls_ = 0, seekCalls_ = 0, searchesStarted_ = 0, nameSearchesStarted_ = 0;
  size_t rawBytes_ = 0;
};

}  // namespace paksniff
