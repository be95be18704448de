// The command line: the option parser, its quoted texts, and the raw tail.
// Parsing writes nothing: it gives an outcome, which the DOS listing draws
// (its usage screen, its fatal error box) and --json writes as a record.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "report/console.h"
#include "report/run_report.h"
#include "shared/types.h"

namespace paksniff {

// What the command tail says: the options (every field filled as far as
// the parse came), the /P setting, and why it is not run, if it is not.
struct CommandLine {
  Options options;
  bool pausePerPage = false;
  std::optional<CommandLineRefusal> refusal;
  // An option the parser does not know ("/Z"), which the host names on
  // standard error; empty for none (and for "/?").
  std::string unknownOption;
};

CommandLine parseCommandLine(Platform& platform);

// The DOS program's parse: fills every field of `options` and
// out.pausePerPage from the command tail; may end the run (usage screen,
// or fatal error on an open quote), as the outcome says.
void parseOptions(Platform& platform, ListingStream& out, Options& options);

// Takes the quoted text at the front of `scan` (which begins with "'"),
// removing it and both marks; nothing when the closing mark is missing.
std::optional<std::string> takeQuotedText(std::string& scan);

// The command tail as typed, and its first word (characters above 32).
std::string readCommandTail(Platform& platform);
std::string firstParameter(Platform& platform);

}  // namespace paksniff
