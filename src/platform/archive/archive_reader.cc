#include "platform/archive/archive_reader.h"

#include <ctime>

namespace paksniff {

void ArchiveReader::extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) {
  for (size_t i = 0; i < members().size() && i < wanted.size(); ++i) {
    if (wanted[i] && !take(i, extract(i, limit))) return;
  }
}

int64_t dosStampToSeconds(uint32_t stamp) {
  std::tm local{};
  local.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
  local.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  local.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  local.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  local.tm_isdst = -1;
  // Month 0 or day 0 (an unset stamp) is the earliest DOS moment.
  if (local.tm_mon < 0 || local.tm_mday == 0) {
    local.tm_mon = 0;
    local.tm_mday = 1;
  }
  std::time_t seconds = std::mktime(&local);
  return seconds == static_cast<std::time_t>(-1) ? 315532800 : static_cast<int64_t>(seconds);
}

}  // namespace paksniff
