/*
 * Each answer is built as one string and handed over in a single write, so writeAll is the one
 * place that flushes and turns a ProcessExit from the platform into the returned status.
 */
#include "run/help.h"

#include <string>

#include "run/host_options.h"
#include "run/usage_text.h"
#include "shared/version.h"

namespace paksniff {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Writes `text` and passes it on; a failed write ends with its status.
int writeAll(Platform& platform, const std::string& text) {
  try {
    platform.writeOut(text);
    platform.flushOut();
  } catch (const ProcessExit& exit) {
    if (!exit.message.empty()) platform.reportError(exit.message);
    return exit.status;
  }
  return 0;
}

}  // namespace

int showHelp(Platform& platform) {
  std::string text;
  // Stops one short of the end, because the last entry of UsagePage1 is the key prompt and nothing
  // waits for a key here.
  for (size_t i = 0; i + 1 < UsagePage1.size(); ++i) {
    text += UsagePage1[i];
    text += kLineEnd;
  }
  text += kLineEnd;
  for (std::string_view line : UsagePage2) {
    text += line;
    text += kLineEnd;
  }
  text += ClosingNotice;
  text += kLineEnd;
  text += kLineEnd;
  text += "Host options (before or among the DOS words):";
  text += kLineEnd;
  for (const HostOptionHelp& help : HostOptionHelpLines) {
    std::string line = "  " + std::string(help.option);
    // Descriptions start at column 26: "  --json" is 8 characters and gains 18 spaces. An option
    // too long for that still gets two spaces after it.
    line.resize(std::max<size_t>(line.size() + 2, 26), ' ');
    text += line;
    text += help.text;
    text += kLineEnd;
  }
  return writeAll(platform, text);
}

int showVersion(Platform& platform) {
  std::string line(kProgramName);
  line += ' ';
  line += kProgramVersion;
  line += kLineEnd;
  return writeAll(platform, line);
}

}  // namespace paksniff
