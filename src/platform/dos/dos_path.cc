#include "platform/dos/dos_path.h"

#include <array>
#include <vector>

#include "shared/cp437.h"

namespace paksniff {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char upcaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The 11-character field form of a name or pattern: 8 for the name, 3 for the
// extension, blank-filled; '*' fills the rest of its field with '?'.
using Fields = std::array<char, 11>;

Fields toFields(std::string_view text) {
  Fields fields;
  fields.fill(' ');
  if (text == "." || text == "..") {
    for (size_t i = 0; i < text.size(); ++i) fields[i] = '.';
    return fields;
  }
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) fields[start + j] = '?';
        return;
      }
      fields[start + i] = upcaseChar(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return fields;
}

}  // namespace

namespace {

// Whether `spec` is a full path already in its expanded form: an upper-case
// drive, the root, and components that are neither empty, "." nor "..",
// with no lower-case letter. The run's own paths are of this form.
bool isExpanded(std::string_view spec) {
  if (spec.size() < 3 || spec[0] < 'A' || spec[0] > 'Z' || spec[1] != ':' || spec[2] != '\\') {
    return false;
  }
  size_t componentStart = 3;
  for (size_t i = 3; i <= spec.size(); ++i) {
    char c = i < spec.size() ? spec[i] : '\\';
    if (c >= 'a' && c <= 'z') return false;
    if (c != '\\') continue;
    std::string_view component = spec.substr(componentStart, i - componentStart);
    // Only the end may be empty: the root alone, or a trailing '\'.
    if (component.empty() && i != spec.size()) return false;
    if (component == "." || component == "..") return false;
    componentStart = i + 1;
  }
  return true;
}

}  // namespace

std::string expandPath(Platform& platform, std::string_view spec) {
  if (isExpanded(spec)) return std::string(spec);
  char drive;
  std::string_view rest;
  if (spec.size() >= 2 && isAsciiLetter(spec[0]) && spec[1] == ':') {
    drive = upcaseAscii(spec[0]);
    rest = spec.substr(2);
  } else {
    drive = static_cast<char>('A' + platform.currentDrive() - 1);
    rest = spec;
  }
  std::string path;
  if (rest.empty() || rest[0] != '\\') {
    std::string current = platform.currentDirectory(static_cast<uint8_t>(drive - 'A' + 1));
    path = current.empty() ? "\\" : "\\" + current + "\\";
  }
  path.append(rest);

  std::vector<std::string> components;
  bool trailingSeparator = path.size() > 1 && path.back() == '\\';
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    // "." and ".." name directories: a '\' after them is kept like any other.
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }

  std::string result{drive, ':', '\\'};
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) result += '\\';
    for (char c : components[i]) result += upcaseAscii(c);
  }
  if (trailingSeparator && !components.empty()) result += '\\';
  return result;
}

std::vector<std::string> expandPaths(Platform& platform, const std::vector<std::string>& specs) {
  std::vector<std::string> expanded;
  expanded.reserve(specs.size());
  for (const std::string& spec : specs) expanded.push_back(expandPath(platform, spec));
  return expanded;
}

SplitPath splitPath(std::string_view path) {
  SplitPath parts;
  size_t cut = path.find_last_of("\\:");
  size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  parts.directory = std::string(path.substr(0, nameStart));
  std::string_view file = path.substr(nameStart);
  size_t dot = file.find('.');
  parts.name = std::string(file.substr(0, std::min<size_t>(dot, 8)));
  if (dot != std::string_view::npos) parts.extension = std::string(file.substr(dot, 4));
  return parts;
}

bool matchesDosWildcard(std::string_view pattern, std::string_view name) {
  // A ':' ends a drive, never belongs to a name: a search whose last
  // component holds one finds nothing, as an open of such a path does.
  if (pattern.find(':') != std::string_view::npos) return false;
  Fields want = toFields(pattern);
  Fields have = toFields(name);
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

DosLocation locateDosPath(std::string_view expanded) {
  DosLocation location;
  if (expanded.size() >= 2 && expanded[1] == ':') {
    char d = expanded[0];
    location.drive = (d >= 'a' && d <= 'z') ? static_cast<char>(d - 0x20) : d;
    expanded.remove_prefix(2);
  }
  size_t cut = expanded.rfind('\\');
  location.name = std::string(cut == std::string_view::npos ? expanded : expanded.substr(cut + 1));
  std::string_view dirs = cut == std::string_view::npos ? std::string_view() : expanded.substr(0, cut);
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find('\\', start);
    if (end == std::string_view::npos) end = dirs.size();
    if (end > start) location.directories.emplace_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  return location;
}

}  // namespace paksniff
