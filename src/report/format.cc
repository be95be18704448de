#include "report/format.h"

#include <string>

namespace paksniff {

std::string formatThousands(int64_t value) {
  // The magnitude in unsigned arithmetic, so the lowest value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // From the right, a "," in front of every third digit that has one more to
  // its left; each insertion leaves the positions to its left unchanged.
  const size_t length = digits.size();
  for (size_t i = 3; i < length; i += 3) digits.insert(length - i, 1, ',');
  return value < 0 ? "-" + digits : digits;
}

std::string formatDate(const DateTime& dt) {
  std::string year = formatZeroPadded(dt.year, 4);
  return formatZeroPadded(dt.month, 2) + "-" + formatZeroPadded(dt.day, 2) + "-" +
         year.substr(2, 2);
}

std::string formatTime(const DateTime& dt) {
  return formatZeroPadded(dt.hour, 2) + ":" + formatZeroPadded(dt.minute, 2) + ":" +
         formatZeroPadded(dt.second, 2);
}

std::string formatClusterPercent(int64_t size, int64_t clusterSize) {
  if (clusterSize <= 0 || size < clusterSize) return "   ";
  // 100 * r / size to the nearest whole number, halves up, in whole numbers:
  // (200 r + size) div (2 size), wide enough for any 64-bit size.
  __extension__ using Wide = unsigned __int128;
  Wide r = static_cast<Wide>(size % clusterSize);
  Wide whole = static_cast<Wide>(size);
  auto n = static_cast<uint32_t>((200 * r + whole) / (2 * whole));
  return formatZeroPadded(n, 2) + "%";
}

}  // namespace paksniff
