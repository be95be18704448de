/*
 * Writes the two early endings of a run and leaves through endRun, which flushes first and then
 * throws ProcessExit, so the stack unwinds up to whoever catches it.
 */
#include "run/stops.h"

#include <string>

#include "run/usage_text.h"

namespace paksniff {
namespace {

constexpr int kScreenColumns = 80;

}  // namespace

void endRun(ListingStream& out, int status) {
  out.platform.flushOut();
  throw ProcessExit{status, {}};
}

void showUsage(ListingStream& out) {
  out.write("\a");
  for (size_t i = 0; i + 1 < UsagePage1.size(); ++i) out.writeLine(UsagePage1[i]);
  // Written without a line end, so the cursor stays behind the prompt during the key wait.
  out.write(UsagePage1.back());
  out.platform.waitKey();
  out.platform.clearScreen();
  out.endLine();
  for (std::string_view line : UsagePage2) out.writeLine(line);
  // Centres the notice: 55 characters leave 25 columns, so the indent is 12. The comparison keeps
  // the unsigned subtraction from wrapping on a longer text.
  size_t indent = ClosingNotice.size() < kScreenColumns
                      ? (kScreenColumns - ClosingNotice.size()) / 2
                      : 0;
  out.write(std::string(indent, ' '));
  out.write(ClosingNotice);
  endRun(out, 0);
}

void fatalError(ListingStream& out, std::string_view message) {
  out.endLine();
  out.endLine();
  std::string text = "ERROR: ";
  text += message;
  showBoxedMessage(out, text, true, false);
  out.endLine();
  out.endLine();
  endRun(out, 0);
}

}  // namespace paksniff
