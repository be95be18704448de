/*
 * Breaks a host time into local calendar fields and shifts them into a 32-bit stamp, with fixed
 * limits for years that the seven year bits cannot hold.
 */
#include "platform/host_fat_time.h"

#include <time.h>

namespace paksniff {
namespace {

// Nothing is masked, so each field must be in range: 2024-03-15 10:30:45 gives 0x586F53D6.
constexpr uint32_t pack(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

constexpr uint32_t kEarliest = pack(1980, 1, 1, 0, 0, 0);
constexpr uint32_t kLatest = pack(2107, 12, 31, 23, 59, 58);

}  // namespace

uint32_t packFatStamp(std::time_t seconds) {
  struct tm local;
  // Conversion fails when the year overflows tm_year; the sign picks the limit.
  if (localtime_r(&seconds, &local) == nullptr) return seconds < 0 ? kEarliest : kLatest;
  int year = local.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  // A leap second (tm_sec 60) packs as the last even second of its minute.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

}  // namespace paksniff
