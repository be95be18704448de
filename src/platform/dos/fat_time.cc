/*
 * Turns a host modification time into a FAT stamp: the time becomes local fields, the year is
 * clamped, and the fields go to the shared packer.
 */
#include "platform/dos/fat_time.h"

#include "shared/fat_stamp.h"

namespace paksniff {
namespace {

constexpr uint32_t pack(int year, int month, int day, int hour, int minute, int second) {
  // Narrowing to 16 bits loses nothing in the year, because packFatStamp has already held it to
  // 1980 through 2107.
  auto field = [](int value) { return static_cast<uint16_t>(value); };
  return packTimeStamp({field(year), field(month), field(day), field(hour), field(minute), field(second)});
}

constexpr uint32_t kEarliest = pack(1980, 1, 1, 0, 0, 0);
constexpr uint32_t kLatest = pack(2107, 12, 31, 23, 59, 58);

}  // namespace

uint32_t packFatStamp(const LocalTime& t) {
  if (t.year < 1980) return kEarliest;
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
