// The DOS program's own output of a run: the screen cleared at the start,
// the notice of a subdirectory walk, the "No files matching" box, a line per
// shown file under its pass's header box, and the totals report; the usage
// screen and the fatal error box when the command line is not run.
#pragma once

#include <memory>

#include "report/console.h"
#include "report/run_report.h"

namespace paksniff {

// With `archives`, the totals gain a box of the archives entered by state.
std::unique_ptr<RunReport> makeListingReport(ListingStream& out, bool archives = false);

}  // namespace paksniff
