// The host's local time on POSIX: localtime_r, with the zone's offset.
#include <time.h>

#include "platform/dos/fat_time.h"

namespace paksniff {

std::optional<LocalTime> localTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return std::nullopt;
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1,   local.tm_mday,
                   local.tm_hour,        local.tm_min,       local.tm_sec,
                   static_cast<int32_t>(local.tm_gmtoff)};
}

}  // namespace paksniff
