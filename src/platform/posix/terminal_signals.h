// The progress line on standard error, for the signals that end a run
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT): while a line is shown on `fd`, such a
// signal erases it before it takes its usual effect, as it restores the
// terminal a key wait changed (host_console.cc). Said before the line is
// drawn and after it is erased; async-signal-safe to read from the handler.
#pragma once

namespace paksniff {

void progressLineShown(int fd);
void progressLineErased();

}  // namespace paksniff
