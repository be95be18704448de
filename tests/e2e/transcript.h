// Builders of the expected standard output of whole runs, from the layout
// of boxes, listing lines, the totals report and the usage screen. Text is
// code page 437 bytes with CR LF line ends, as a pipe receives it.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_text.h"

namespace paksniff::e2e {

using namespace expected;

// The percentage column of a verbose line: "   " below one cluster, else
// the value written out for each size and cluster the tests use, so that a
// fault of the program's formula shows rather than being made again here.
inline std::string clusterPercent(int64_t size, int64_t cluster) {
  if (size < cluster) return "   ";
  struct Known {
    int64_t size, cluster;
    const char* shown;
  };
  static const Known kKnown[] = {
      {9000, 4096, "09%"},  // 808 bytes in the third cluster of 9,000
  };
  for (const Known& k : kKnown) {
    if (k.size == size && k.cluster == cluster) return k.shown;
  }
  ADD_FAILURE() << "no percentage written out for " << size << " bytes in clusters of " << cluster;
  return "?";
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
