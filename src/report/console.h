// The listing stream on standard output, the pager that stops after each
// screenful with /P, and the boxed messages every report is made of.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace paksniff {

// Every text of the run goes through here to standard output. It also holds
// the pager's run-wide state: the /P setting and the rows used on the page.
struct ListingStream {
  explicit ListingStream(Platform& p) : platform(p) {}

  void write(std::string_view text) { platform.writeOut(text); }
  void endLine() { platform.writeOut("\r\n"); }
  void writeLine(std::string_view text) {
    write(text);
    endLine();
  }

  Platform& platform;
  bool pausePerPage = false;
  int pageLineCount = 1;
};

// Counts `step` rows on the page; when `counter` has reached `limit`, first
// shows the prompt on row 25, waits for a key and clears the screen.
void pauseIfPageFull(ListingStream& out, int& counter, int limit, int step);

void drawBoxTop(ListingStream& out, int width);
void drawBoxBottom(ListingStream& out, int width);

// A three-line box around `text`: fitted to it, or 77 wide when `wide`;
// then the speaker's beep when asked.
void showBoxedMessage(ListingStream& out, std::string_view text, bool beep, bool wide);

// 560 Hz for 50 ms.
void beep(ListingStream& out);

}  // namespace paksniff
