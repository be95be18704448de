// An in-memory DOS machine for tests: drives with their cluster sizes,
// directories whose entries come back in the order they were added, files
// with their bytes, failures a test can switch on, and a console and
// standard output that record what the program did.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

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

  // --- Setting the machine up. Paths are full DOS paths ("C:\GAMES\X.EXE");
  // missing parent directories are made with attribute 16.
  void setCommandTail(std::string tail) { commandTail_ = std::move(tail); }
  // Makes `path` ("C:\WORK") the current directory of its drive and that
  // drive the current one.
  void setCurrentDirectory(const std::string& path);
  // A drive exists when it has a cluster size; C: starts with 512.
  void setClusterSize(char drive, int64_t bytes) { clusterSizes_[drive] = bytes; }
  void addDirectory(const std::string& path, uint8_t attributes = 16);
  void addFile(const std::string& path, std::string bytes, uint8_t attributes = 32,
               uint32_t time = 0);
  // A file whose directory entry says `size` while its bytes stay as given.
  void addFileWithSize(const std::string& path, std::string bytes, int64_t size,
                       uint8_t attributes = 32, uint32_t time = 0);
  void setStdoutIsDevice(bool device) { stdoutIsDevice_ = device; }

  // --- The host side, for machine-readable output. By default a directory
  // C:\A\B\ is the host directory /A/B/, a file's host name is its DOS
  // name, and its time is its stamp taken as UTC.
  void setHostDirectory(const std::string& dosDir, std::string hostPath) {
    hostDirs_[dirKey(dosDir)] = std::move(hostPath);
  }
  void setHostName(const std::string& path, std::string hostName) {
    hostNames_[key(path)] = std::move(hostName);
  }
  void setModified(const std::string& path, int64_t seconds, int32_t utcOffset) {
    modified_[key(path)] = {seconds, utcOffset};
  }
  // The directory cannot be read: its searches find nothing, and the host
  // says why.
  void failListing(const std::string& dosDir, std::string reason = "Permission denied") {
    failListing_[dirKey(dosDir)] = std::move(reason);
  }
  // The host's words for a failed open or read of `path`.
  void setFailureReason(const std::string& path, std::string reason) {
    failureReasons_[key(path)] = std::move(reason);
  }

  // --- Failures
  void failAssign(const std::string& path) { failAssign_.insert(key(path)); }
  void failAttributes(const std::string& path) { failAttributes_.insert(key(path)); }
  // Opens of `path` fail: every one, or only the first `times`.
  void failOpen(const std::string& path, int times = -1) { failOpen_[key(path)] = times; }
  void failRead(const std::string& path) { failRead_.insert(key(path)); }
  // The open file's size query reports `size` (a file that changed after its
  // directory entry was read).
  void reportSize(const std::string& path, int64_t size) { reportedSize_[key(path)] = size; }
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
  // Every entry in full, whatever the caller needs; searches for names
  // alone are counted.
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
  struct Node {
    std::string name;
    uint8_t attr = 0;
    int64_t size = 0;
    uint32_t time = 0;
    std::string bytes;
  };
  class Search;
  class OpenFile;

  static std::string key(const std::string& path);
  static std::string dirKey(const std::string& dosDir);  // key() with a final '\'
  std::vector<Node>& directory(const std::string& dirPath);  // "C:\A\" form, made as needed
  const Node* find(const std::string& path) const;
  std::unique_ptr<DirSearch> search(const std::string& pathPattern, uint8_t attrMask);
  void record(std::string action) { console_.push_back({std::move(action), written().size()}); }

  std::string commandTail_;
  uint8_t currentDrive_ = 3;
  std::map<char, std::string> currentDirs_;
  std::map<char, int64_t> clusterSizes_;
  std::map<std::string, std::vector<Node>> directories_;  // by upper-cased path with final '\'
  bool stdoutIsDevice_ = false;

  std::set<std::string> failAssign_, failAttributes_, failRead_;
  std::map<std::string, int> failOpen_;  // opens still to fail; -1: every one
  std::map<std::string, int64_t> reportedSize_;
  std::map<std::string, std::string> hostDirs_, failListing_, failureReasons_, hostNames_;
  std::map<std::string, std::pair<int64_t, int32_t>> modified_;  // seconds, UTC offset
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
