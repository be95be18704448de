// The packed date-and-time stamp of FAT directory entries: the date in the
// high half (years from 1980 in 7 bits, month, day), the time of day in the
// low half (hours, minutes, seconds halved). Packed and unpacked here alone.
#pragma once

#include <cstdint>

namespace paksniff {

struct DateTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr DateTime unpackTimeStamp(uint32_t stamp) {
  DateTime dt;
  dt.year = static_cast<uint16_t>(1980 + ((stamp >> 25) & 0x7F));
  dt.month = static_cast<uint16_t>((stamp >> 21) & 0x0F);
  dt.day = static_cast<uint16_t>((stamp >> 16) & 0x1F);
  dt.hour = static_cast<uint16_t>((stamp >> 11) & 0x1F);
  dt.minute = static_cast<uint16_t>((stamp >> 5) & 0x3F);
  dt.second = static_cast<uint16_t>(2 * (stamp & 0x1F));
  return dt;
}

// Fields in range (a year of 1980 to 2107); an odd second packs as the even
// one before it.
constexpr uint32_t packTimeStamp(const DateTime& dt) {
  uint32_t date = static_cast<uint32_t>(((dt.year - 1980) << 9) | (dt.month << 5) | dt.day);
  uint32_t time = static_cast<uint32_t>((dt.hour << 11) | (dt.minute << 5) | (dt.second / 2));
  return (date << 16) | time;
}

}  // namespace paksniff
