// The built paksniff binary as a child process, for the fault tests: the
// shared process runner with the program filled in.
#pragma once

#include "support/run_process.h"

namespace reliability {

using paksniff::support::ProcessResult;
using paksniff::support::ProcessSetup;
using paksniff::support::Stdout;

inline ProcessResult runPaksniff(ProcessSetup setup) {
  setup.program = PAKSNIFF_BINARY;
  return paksniff::support::runProcess(setup);
}

}  // namespace reliability
