// The progress line on standard error while a long run would otherwise show
// a still screen: "scanned 12,345 files in 234 directories", redrawn in place
// at most every `redrawMs`, only after the run has taken `startAfterMs`, and,
// on the screen standard output uses too, only after as long a quiet spell
// there. Each host draws it on its own terminal or console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff {

class ProgressLine {
 public:
  // `active`: a line may be shown at all (standard error is a terminal and
  // the user did not turn it off). `sharesScreen`: standard output goes to
  // the same screen.
  ProgressLine(bool active, bool sharesScreen, int64_t startAfterMs, int64_t redrawMs);
  // A host's destructor erases the line; this one cannot draw.
  virtual ~ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void countFile();
  void countDirectory();
  // A search in the directory `dir` (a DOS path up to its last '\'): a
  // directory counts once for the searches made in it in a row.
  void countSearchIn(std::string_view dir);
  // Erases the line before something else is written to the screen; for
  // standard output it also restarts the quiet spell.
  void beforeStdout();
  void beforeConsole();
  void erase();

 protected:
  // Draws `text` in place of the line shown, `shownLength` characters long
  // (0 when none is shown).
  virtual void show(const std::string& text, size_t shownLength) = 0;
  // Erases the line shown.
  virtual void clear(size_t shownLength) = 0;

 private:
  void tick();

  bool active_;
  bool sharesScreen_;
  int64_t startAfterMs_;
  int64_t redrawMs_;
  int64_t startMs_ = 0;
  int64_t quietSinceMs_ = 0;
  int64_t lastDrawMs_ = 0;
  uint64_t files_ = 0;
  uint64_t directories_ = 0;
  uint32_t untilClock_ = 0;  // files and directories until the clock is read again
  size_t shownLength_ = 0;   // of the line shown, 0 when none
  std::string lastSearched_;
};

// The text of the line.
std::string progressText(uint64_t files, uint64_t directories);

}  // namespace paksniff
