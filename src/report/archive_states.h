// The archives of a run counted by their state (--archives), for the
// totals of the listing and of the records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff {

struct ArchiveStates {
  // In the order the totals show them.
  static constexpr std::array<std::string_view, 5> kNames = {"read", "damaged", "encrypted",
                                                             "method_not_read", "limit_reached"};
  std::array<int64_t, kNames.size()> counts{};

  void count(std::string_view state) {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == state) counts[i] += 1;
    }
  }
};

}  // namespace paksniff
