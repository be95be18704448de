// The run from start to end: start-up, the directory loop with its passes,
// the per-file steps and the listing filter, the totals.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "report/console.h"
#include "shared/features.h"

namespace paksniff {

// Runs paksniff on `platform` with the host features `features`; returns the
// exit status.
int runPaksniff(Platform& platform, const Features& features = {});

// Opens a listed file after the tests of an input file: the open file, or
// nullptr with the message that fatalError shows in `failure`.
std::unique_ptr<File> tryOpenInputFile(Platform& platform, const std::string& path,
                                       std::string& failure);

// Bytes per cluster of the volume holding `startDir` on drive `drive`
// (1 = A); 512 when the drive's free-space query fails.
int32_t clusterSizeOf(Platform& platform, uint8_t drive, const std::string& startDir);

}  // namespace paksniff
