/*
 * Converts host times to local time and shifts the fields into a 32-bit FAT stamp, with
 * out-of-range years clamped first.
 */
#include "platform/fat_time.h"

namespace paksniff {
namespace {

constexpr uint32_t pack(int year, int month, int day, int hour, int minute, int second) {
  // 15 June 1993 gives (13 << 9) | (6 << 5) | 15 = 0x1ACF.
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

constexpr uint32_t kEarliest = pack(1980, 1, 1, 0, 0, 0);
constexpr uint32_t kLatest = pack(2107, 12, 31, 23, 59, 58);

}  // namespace

uint32_t packFatStamp(const LocalTime& t) {
  if (t.year < 1980) return kEarliest;
  // Year 2108 would give 128 << 9, one bit past the 16-bit date, and wrap to 1980.
  if (t.year > 2107) return kLatest;
  // A leap second packs as the last even second of its minute.
  int second = t.second > 59 ? 59 : t.second;
  return pack(t.year, t.month, t.day, t.hour, t.minute, second);
}

uint32_t fatStampOf(int64_t seconds) {
  std::optional<LocalTime> local = localTime(seconds);
  if (!local) return seconds < 0 ? kEarliest : kLatest;
  return packFatStamp(*local);
}

}  // namespace paksniff
