// The sorted list of one pass: the files of a directory that match the
// pass's pattern, in the order of the sort key.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

// The matching files of `directory` (ending in '\'), sorted ascending by
// `sortKey` (S size, N name, D date, T time of day); ties keep search order.
// With `namesOnly`, for a caller that reads neither sizes nor times nor the
// read-only bit, the files come in search order and those fields may be 0:
// the host then need not look at each file.
std::vector<FileEntry> buildFileList(Platform& platform, const std::string& directory,
                                     const std::string& pattern, char sortKey,
                                     bool namesOnly = false);

}  // namespace paksniff
