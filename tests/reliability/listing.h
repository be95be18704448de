// Reading a listing back: its CR LF lines, whether a file has a line, and
// the run's total from the headline of the totals report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reliability {

inline std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    result.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return result;
}

// The listing line of `name` (a line that starts with the name and a blank),
// or "" when there is none.
inline std::string lineOf(std::string_view text, std::string_view name) {
  for (const std::string& line : lines(text)) {
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ' ') {
      return line;
    }
  }
  return "";
}

inline bool listed(std::string_view text, std::string_view name) {
  return !lineOf(text, name).empty();
}

// The number after "Total = " in the headline; -1 when there is no headline.
inline long totalOf(std::string_view text) {
  size_t headline = text.find("Uncompressed files = ");
  if (headline == std::string_view::npos) return -1;
  size_t at = text.find("Total = ", headline);
  if (at == std::string_view::npos) return -1;
  return std::stol(std::string(text.substr(at + 8, 12)));
}

}  // namespace reliability
