// Builders of the expected standard output of whole runs, from the layout
// of boxes, listing lines, the totals report and the usage screen. Text is
// code page 437 bytes with CR LF line ends, as a pipe receives it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/expected_text.h"

namespace paksniff::e2e {

using namespace expected;

// The share of a file in its last cluster, "   " below one cluster.
inline std::string clusterPercent(int64_t size, int64_t cluster) {
  if (size < cluster) return "   ";
  int64_t r = size % cluster;
  int64_t n = (200 * r + size) / (2 * size);
  return (n < 10 ? "0" : "") + std::to_string(n) + "%";
}

// Date and time of a modification time as a FAT stamp shows them in UTC:
// two-second steps, years before 1980 as 01-01-80 00:00:00.
inline std::string dateAndTime(time_t mtime) {
  struct tm t {};
  gmtime_r(&mtime, &t);
  if (t.tm_year < 80) return "01-01-80  00:00:00";
  char text[80];
  snprintf(text, sizeof text, "%02d-%02d-%02d  %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
           t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec / 2 * 2);
  return text;
}

inline std::string verboseLine(const std::string& name, int64_t size, const std::string& label,
                               time_t mtime, int64_t cluster) {
  return nameAndSize(name, size) + "  " + clusterPercent(size, cluster) + "  " +
         dateAndTime(mtime) + " " + label + kCrLf;
}

// The redirect form: the bare name, or wrapped in the two texts.
inline std::string redirectLine(const std::string& before, const std::string& name,
                                const std::string& after) {
  if (before.empty()) return name + kCrLf;
  return before + " " + name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + " " +
         after + kCrLf;
}

}  // namespace paksniff::e2e
