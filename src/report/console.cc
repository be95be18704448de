#include "report/console.h"

#include <string>

namespace paksniff {
namespace {

// Box-drawing characters of code page 437.
constexpr char kTopLeft = static_cast<char>(218);
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kTopRight = static_cast<char>(191);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);
constexpr char kSide = static_cast<char>(179);

constexpr std::string_view kPausePrompt = "(press any key to continue)";

// A wide box has 77 horizontal-line characters: 79 characters a line.
constexpr int kWideBoxWidth = 77;

void drawBorder(ListingStream& out, char left, int width, char right) {
  std::string line(1, left);
  if (width > 0) line.append(static_cast<size_t>(width), kHorizontal);
  line += right;
  out.writeLine(line);
}

}  // namespace

void pauseIfPageFull(ListingStream& out, int& counter, int limit, int step) {
  if (counter < limit) {
    counter += step;
    return;
  }
  Platform& console = out.platform;
  console.moveCursor(1, 24);
  out.endLine();
  out.write(kPausePrompt);
  // On a console the prompt must be on the screen before the wait.
  console.flushOut();
  console.waitKey();
  counter = step;
  console.clearScreen();
}

void drawBoxTop(ListingStream& out, int width) { drawBorder(out, kTopLeft, width, kTopRight); }

void drawBoxBottom(ListingStream& out, int width) {
  drawBorder(out, kBottomLeft, width, kBottomRight);
}

void showBoxedMessage(ListingStream& out, std::string_view text, bool beepAfter, bool wide) {
  // Full-size arithmetic: a long text (a deep directory path) widens a
  // narrow box instead of wrapping its width.
  const int length = static_cast<int>(text.size());
  const int width = wide ? kWideBoxWidth : length + 2;
  if (out.pausePerPage) pauseIfPageFull(out, out.pageLineCount, 19, 3);

  drawBoxTop(out, width);
  std::string line;
  line += kSide;
  line += ' ';
  line += text;
  // Wide: the right side ends in column 79 unless the text pushes it further.
  const int padding = wide ? kWideBoxWidth - 2 - length : 0;
  if (padding > 0) line.append(static_cast<size_t>(padding), ' ');
  line += ' ';
  line += kSide;
  out.writeLine(line);
  drawBoxBottom(out, width);

  if (beepAfter) beep(out);
}

void beep(ListingStream& out) {
  Platform& console = out.platform;
  // The beep follows the box: let it reach the screen first.
  console.flushOut();
  console.soundOn(560);
  console.delayMs(50);
  console.soundOff();
}

}  // namespace paksniff
