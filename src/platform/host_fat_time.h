// The FAT time stamp of a host modification time.
#pragma once

#include <cstdint>
#include <ctime>

namespace paksniff {

// `seconds` (since the epoch) in local time, packed as a FAT stamp: date in
// the high half, time of day in the low half, seconds halved. A local year
// before 1980 packs as 01-01-80 00:00:00, one after 2107 as 12-31-07 23:59:58.
uint32_t packFatStamp(std::time_t seconds);

}  // namespace paksniff
