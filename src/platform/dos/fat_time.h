// FAT time stamps of host modification times, and the host's local time
// they are made from.
#pragma once

#include <cstdint>
#include <optional>

namespace paksniff {

// A moment in the host's local time.
struct LocalTime {
  int year = 1980;  // e.g. 1993
  int month = 1;    // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;      // 0 to 60 (a leap second)
  int32_t utcOffset = 0;  // seconds east of UTC
};

// `seconds` since the epoch in the host's local time; nothing when the host
// cannot tell. Each host provides it (platform/<host>/local_time.cc).
std::optional<LocalTime> localTime(int64_t seconds);

// A local time packed as a FAT stamp: date in the high half, time of day in
// the low half, seconds halved. A year before 1980 packs as 01-01-80
// 00:00:00, one after 2107 as 12-31-07 23:59:58.
uint32_t packFatStamp(const LocalTime& time);

// The stamp of a host modification time; a time the host cannot convert
// packs as the earliest stamp when before the epoch, else the latest.
uint32_t fatStampOf(int64_t seconds);

}  // namespace paksniff
