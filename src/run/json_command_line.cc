#include "run/json_command_line.h"

#include "report/console.h"
#include "run/options.h"

namespace paksniff {
namespace {

constexpr std::string_view kErrorMark = "ERROR: ";
constexpr std::string_view kBoxSide = " \xB3";

// The platform as the option parser sees it in a --json run: the command
// line, drives and paths of the real one; what it writes to standard output
// is kept here, and the console does nothing.
class QuietPlatform : public Platform {
 public:
  explicit QuietPlatform(Platform& real) : real_(real) {}

  const std::string& written() const { return written_; }

  std::string commandTail() override { return real_.commandTail(); }
  uint8_t currentDrive() override { return real_.currentDrive(); }
  std::string currentDirectory(uint8_t drive) override { return real_.currentDirectory(drive); }
  int64_t clusterBytes(uint8_t drive, const std::string& startDir) override {
    return real_.clusterBytes(drive, startDir);
  }
  std::unique_ptr<DirSearch> findFirst(const std::string& pathPattern, uint8_t attrMask,
                                       SearchNeeds needs = SearchNeeds::everything) override {
    return real_.findFirst(pathPattern, attrMask, needs);
  }
  bool canAssign(const std::string& path) override { return real_.canAssign(path); }
  std::optional<uint8_t> fileAttributes(const std::string& path) override {
    return real_.fileAttributes(path);
  }
  std::unique_ptr<File> openRead(const std::string& path) override { return real_.openRead(path); }
  void writeOut(std::string_view bytes) override { written_.append(bytes); }
  void flushOut() override {}
  bool stdoutIsDevice() override { return false; }
  void writeError(std::string_view line) override { real_.writeError(line); }
  void clearScreen() override {}
  void moveCursor(int, int) override {}
  void waitKey() override {}
  void soundOn(int) override {}
  void delayMs(int) override {}
  void soundOff() override {}

 private:
  Platform& real_;
  std::string written_;
};

// The message of a fatal error box, or a note on the usage screen.
std::string failureOf(const std::string& written) {
  size_t start = written.find(kErrorMark);
  if (start == std::string::npos) {
    return "the command line calls for the usage screen (see paksniff --help)";
  }
  start += kErrorMark.size();
  size_t end = written.find(kBoxSide, start);
  return written.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool parseOptionsQuietly(Platform& platform, Options& options, std::string& failure) {
  QuietPlatform quiet(platform);
  ListingStream out(quiet);
  try {
    parseOptions(quiet, out, options);
  } catch (const ProcessExit& exit) {
    // Only the usage screen and a fatal error end a run from the parser,
    // both with status 0; anything else is a run-time stop.
    if (exit.status != 0) throw;
    failure = failureOf(quiet.written());
    return false;
  }
  return true;
}

}  // namespace paksniff
