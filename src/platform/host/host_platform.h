// The platform of the host the program was built for: the host's file
// system under its DOS drives (on POSIX drive C: is the root; on Windows
// each drive letter is a drive), standard output is written as host text or
// DOS bytes, the console is the terminal or the Windows console. Written once
// (host_platform.cc); what differs between hosts is each host's session
// (host_session.h, made in platform/posix/ or platform/win32/).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_tree.h"
#include "platform/platform.h"

namespace paksniff {

// How standard output is written: host text (UTF-8, LF) or DOS bytes
// (code page 437, CR LF); `automatic` decides by the terminal and locale.
enum class OutputForm { automatic, hostText, dosBytes };

// What the host options set for the host side of a run.
struct HostSettings {
  OutputForm form = OutputForm::automatic;
  // A progress line on standard error while a long run shows a still screen.
  bool progress = true;
  // Archives and disc images shown as directories (--archives).
  bool archives = false;
  // Threads reading ahead of the run (--jobs=N); 0 lets the host choose,
  // 1 reads one file at a time with no thread started.
  int jobs = 0;
  // A layer put right over the host's own tree, under every other; none by
  // default. Tests use it to change the tree while a run reads it.
  std::function<std::unique_ptr<HostTree>(std::unique_ptr<HostTree>)> hostTreeLayer;
};

class HostPlatform : public Platform {
 public:
  // Takes the command tail from the argument vector. (On Windows the DOS
  // command line arrives as typed: the tail is the process's command line
  // less the program's name and the host options, and `args` go unused.)
  HostPlatform(int argc, char** argv);
  // The same from the arguments after the program name.
  HostPlatform(const std::vector<std::string>& args, HostSettings settings);

  // Makes the command tail and checks what must hold before the run starts
  // (a working directory, the directories that host paths name); false with
  // the one-line reason when the run must not start. Notices that do not
  // stop it go to standard error here.
  bool prepare(std::string& error);
  ~HostPlatform() override;

  std::string commandTail() override;
  uint8_t currentDrive() override;
  std::string currentDirectory(uint8_t drive) override;
  int64_t clusterBytes(uint8_t drive, const std::string& startDir) override;
  std::unique_ptr<DirSearch> findFirst(const std::string& pathPattern, uint8_t attrMask,
                                       SearchNeeds needs = SearchNeeds::everything) override;
  std::optional<uint8_t> fileAttributes(const std::string& path) override;
  std::unique_ptr<File> openRead(const std::string& path) override;
  void expectOpens(const std::vector<std::string>& paths, const ReadAhead& readAhead) override;
  void expectSearches(const std::vector<std::string>& dirPaths) override;
  void writeOut(std::string_view bytes) override;
  void flushOut() override;
  bool stdoutIsDevice() override;
  void writeError(std::string_view line) override;
  void writeHostError(std::string_view line) override;
  void clearScreen() override;
  void moveCursor(int column, int row) override;
  void waitKey() override;
  void soundOn(int hertz) override;
  void delayMs(int milliseconds) override;
  void soundOff() override;
  // Machine-readable output (--json).
  void writeRaw(std::string_view bytes) override;
  std::optional<HostDirectoryInfo> hostDirectory(const std::string& dosDir) override;
  std::optional<HostFileInfo> hostFileInfo(const std::string& dosPath) override;
  std::string fileFailureReason(const std::string& dosPath) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace paksniff
