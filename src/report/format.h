// Pure formatting of numbers, time stamps and the cluster percentage into
// the fixed text forms of the listing and the totals.
#pragma once

#include <cstdint>
#include <string>

#include "shared/fat_stamp.h"
#include "shared/zero_padded.h"

namespace paksniff {

// Decimal with "," between groups of three digits: 1234567 gives 1,234,567.
std::string formatThousands(int64_t value);

// A stamp unpacked (shared/fat_stamp.h), as the listing shows it.
std::string formatDate(const DateTime& dt);  // MM-DD-YY
std::string formatTime(const DateTime& dt);  // HH:MM:SS

// The share of the file in its last cluster, "00%" to "50%"; three spaces
// for a file smaller than one cluster or a cluster size of 0 or less.
std::string formatClusterPercent(int64_t size, int64_t clusterSize);

}  // namespace paksniff
