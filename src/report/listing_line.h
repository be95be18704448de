// One line of the listing per shown file, in normal, verbose or redirect
// form, with the boxed header before the first shown file of a pass.
#pragma once

#include <string_view>

#include "report/console.h"
#include "shared/types.h"

namespace paksniff {

void printFileLine(ListingStream& out, const Options& options, bool& headerPending,
                   const FileEntry& entry, std::string_view label, int passIndex);

}  // namespace paksniff
