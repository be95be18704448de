// The totals report at the end of the run: headline, compressor table, and
// the WINDOWS and overlay, misnamed-files and cluster lines.
#pragma once

#include "report/console.h"
#include "shared/types.h"

namespace paksniff {

void printTotals(ListingStream& out, const Tally& tally, const Options& options,
                 bool fullWidthBoxes);

}  // namespace paksniff
