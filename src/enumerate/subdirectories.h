// The breadth-first walk: each directory's subdirectories go to the end of
// the work list before its files are listed.
#pragma once

#include <deque>

#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

// Appends a node for every admitted subdirectory of `current` (attribute
// exactly 16, not "." or "..") at the end of `workList`, in search order.
// A directory whose path would pass the path limit is not appended.
void scanSubdirectories(Platform& platform, const DirNode& current, std::deque<DirNode>& workList);

}  // namespace paksniff
