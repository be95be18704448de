// The host's own options: the `--` words, taken out of the argument vector
// before the DOS command tail is made, so the DOS program never sees them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_platform.h"
#include "shared/features.h"

namespace paksniff {

struct HostOptions {
  enum class Action { run, help, version, error };
  Action action = Action::run;
  // The one-line report of an unknown or malformed `--` word.
  std::string error;
  OutputForm form = OutputForm::automatic;
  bool quiet = false;     // no progress line on standard error
  bool archives = false;  // --archives
  int jobs = 0;           // --jobs=N; 0 when not given
  Features features;
  // The arguments left for the DOS command tail, in their order.
  std::vector<std::string> args;
};

// Takes the `--` words out of `args` (the arguments after the program name).
// `--` alone ends them. Of --help and --version the first acts, the last
// --charset counts, and an unknown word wins over all.
HostOptions parseHostOptions(const std::vector<std::string>& args);

// One line per host option, for --help: the option and what it does.
struct HostOptionHelp {
  std::string_view option;
  std::string_view text;
};
extern const std::vector<HostOptionHelp> HostOptionHelpLines;

}  // namespace paksniff
