/*
 * Checks the text made from numbers, packed time stamps and file sizes, with tables of inputs and
 * their exact results. The time tests build their input with stamp(), unpack it and then either
 * compare the fields or format them. The formatters are called directly with values, so no
 * platform or stream is needed.
 */
#include "report/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace paksniff {
namespace {

TEST(FormatThousands, GroupsDigitsAndKeepsSignInFront) {
  struct Case { int64_t value; const char* text; };
  // The minimum has no positive int64_t counterpart, so simply negating it would overflow. The
  // rows of -123 and -123456 guard against a comma straight after the sign.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
      {-1, "-1"},
      {-123, "-123"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {-2147483648LL, "-2,147,483,648"},
      // Host sizes go past 32 bits.
      {4294967296LL, "4,294,967,296"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatThousands(c.value), c.text) << c.value;
}

// The width is a minimum: 123 at width 2 keeps its three digits, and 0 at width 0 still gives one
// digit.
TEST(FormatZeroPadded, PadsToWidthAndNeverCuts) {
  struct Case { uint32_t value; int width; const char* text; };
  const Case cases[] = {
      {7, 2, "07"},   {12, 2, "12"},  {0, 2, "00"}, {1993, 4, "1993"}, {5, 1, "5"},
      {123, 2, "123"}, {100, 2, "100"}, {0, 0, "0"}, {65535, 7, "0065535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatZeroPadded(c.value, c.width), c.text) << c.value << "," << c.width;
  }
}

// Date in the high half, time in the low, as in a FAT directory entry.
constexpr uint32_t stamp(unsigned year, unsigned month, unsigned day, unsigned hour,
                         unsigned minute, unsigned second) {
  // Seconds are stored in units of two, so 8 goes in as 4 and comes back as 8. An odd second would
  // come back one lower, which is why the cases use even ones.
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         (second / 2);
}

TEST(TimeStamp, UnpacksEveryField) {
  DateTime dt = unpackTimeStamp(stamp(1993, 6, 21, 13, 5, 8));
  EXPECT_EQ(dt.year, 1993);
  EXPECT_EQ(dt.month, 6);
  EXPECT_EQ(dt.day, 21);
  EXPECT_EQ(dt.hour, 13);
  EXPECT_EQ(dt.minute, 5);
  EXPECT_EQ(dt.second, 8);
}

TEST(TimeStamp, FormatsDateAndTimeWithoutRangeChecks) {
  struct Case { uint32_t stamp; const char* date; const char* time; };
  // With every bit set the fields are month 15, day 31, year 1980 + 127 = 2107, hour 31, minute 63
  // and second 31 * 2 = 62, and they are printed as they are.
  const Case cases[] = {
      {stamp(1993, 6, 21, 13, 5, 8), "06-21-93", "13:05:08"},
      {stamp(2003, 3, 5, 0, 0, 0), "03-05-03", "00:00:00"},
      {0, "00-00-80", "00:00:00"},
      {0xFFFFFFFFu, "15-31-07", "31:63:62"},
      {stamp(2000, 12, 31, 23, 59, 58), "12-31-00", "23:59:58"},
  };
  for (const Case& c : cases) {
    DateTime dt = unpackTimeStamp(c.stamp);
    EXPECT_EQ(formatDate(dt), c.date) << std::hex << c.stamp;
    EXPECT_EQ(formatTime(dt), c.time) << std::hex << c.stamp;
  }
}

TEST(ClusterPercent, ShareOfLastClusterRoundedHalfUp) {
  struct Case { int64_t cluster; int64_t size; const char* text; };
  // The percentage is the part of the file in its last, unfilled cluster against the whole file
  // size. For 5000 bytes in clusters of 2048 that part is 904, and 90400 / 5000 gives 18. A file
  // smaller than one cluster gets three blanks, the width of a percentage.
  const Case cases[] = {
      {512, 100, "   "},
      {512, 511, "   "},
      {512, 0, "   "},
      {512, 512, "00%"},
      {512, 513, "00%"},
      {512, 767, "33%"},
      {512, 1000, "49%"},
      {512, 1023, "50%"},
      {512, 1536, "00%"},
      {2048, 2048, "00%"},
      {2048, 2100, "02%"},
      {2048, 5000, "18%"},
      // 100 * 1 / 8 = 12.5 and 100 * 3 / 40 = 7.5: exact halves go up.
      {7, 8, "13%"},
      {37, 40, "08%"},
      // No cluster size was obtained.
      {0, 5000, "   "},
      {-512, 5000, "   "},
      // A size past 32 bits neither overflows nor leaves the 00% to 50% range.
      {32768, std::numeric_limits<int64_t>::max(), "00%"},
      {std::numeric_limits<int64_t>::max() / 2 + 1, std::numeric_limits<int64_t>::max(), "50%"},
  };
  // In the last row the remainder is 2^62 - 1, so multiplying it by 100 in 64 bits would overflow.
  for (const Case& c : cases) {
    EXPECT_EQ(formatClusterPercent(c.size, c.cluster), c.text) << c.cluster << " " << c.size;
  }
}

}  // namespace
}  // namespace paksniff
