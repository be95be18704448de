// The host's local time on Windows: the time zone's rules for the year in
// question (daylight saving included), with the zone's offset then.
#include <windows.h>

#include "platform/dos/fat_time.h"

namespace paksniff {
namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr int64_t kUnitsPerSecond = 10000000;
// The last second a FILETIME (signed 100 ns units since 1601) can hold.
constexpr int64_t kLastSecond = 910692730085LL;

int64_t secondsSince1601(const SYSTEMTIME& t) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&t, &ft)) return 0;
  uint64_t units = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(units / kUnitsPerSecond);
}

}  // namespace

std::optional<LocalTime> localTime(int64_t seconds) {
  if (seconds < -kSecondsFrom1601To1970 || seconds > kLastSecond) return std::nullopt;
  uint64_t units = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kUnitsPerSecond;
  FILETIME ft{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  int32_t offset = static_cast<int32_t>(secondsSince1601(local) - secondsSince1601(utc));
  return LocalTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond, offset};
}

}  // namespace paksniff
