#include "enumerate/search_pattern.h"

#include <string>

namespace paksniff {

std::string makeSearchPattern(std::string_view current, std::string_view extension) {
  std::string result;
  if (current == "...") {
    result = "*.";
    result += extension;
    return result;
  }
  // The old extension goes: the first '.' and the three characters after it.
  std::string rest(current);
  size_t dot = rest.find('.');
  if (dot != std::string::npos) rest.erase(dot, 4);
  // A plain name is widened to every name that begins with it.
  result = rest;
  result += rest.find('*') == std::string::npos ? "*." : ".";
  result += extension;
  return result;
}

}  // namespace paksniff
