// Pure formatting of numbers, time stamps and the cluster percentage into
// the fixed text forms of the listing and the totals.
#pragma once

#include <cstdint>
#include <string>

#include "shared/zero_padded.h"

namespace paksniff {

// The unpacked form of a FAT time stamp.
struct DateTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Decimal with "," between groups of three digits: 1234567 gives 1,234,567.
std::string formatThousands(int64_t value);


DateTime unpackTimeStamp(uint32_t stamp);
std::string formatDate(const DateTime& dt);  // MM-DD-YY
std::string formatTime(const DateTime& dt);  // HH:MM:SS

// The share of the file in its last cluster, "00%" to "50%"; three spaces
// for a file smaller than one cluster or a cluster size of 0 or less.
std::string formatClusterPercent(int64_t size, int64_t clusterSize);

}  // namespace paksniff
