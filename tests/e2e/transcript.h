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

// Date and time of a modification time as the FAT stamp of a run in UTC
// shows them, written out for each time the tests use, so that a fault of
// the program's stamps (its two-second steps, its years before 1980) shows
// rather than being made again here.
inline std::string dateAndTime(time_t mtime) {
  struct Known {
    time_t mtime;
    const char* shown;
  };
  static const Known kKnown[] = {
      {157766400, "01-01-80  00:00:00"},   // 1975-01-01 00:00:00, before FAT's first day
      {740667908, "06-21-93  13:05:08"},   // 1993-06-21 13:05:08
      {1046851209, "03-05-03  08:00:08"},  // 2003-03-05 08:00:09, an odd second
  };
  for (const Known& k : kKnown) {
    if (k.mtime == mtime) return k.shown;
  }
  ADD_FAILURE() << "no date and time written out for " << mtime;
  return "?";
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
