#include "platform/dos/dos_names.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "shared/host_text.h"
#include "shared/cp437.h"

namespace paksniff {
namespace {

// The punctuation a short name may hold beside letters, digits and codes
// from 128 up.
constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_`{}~";

// Stands for a host character that code page 437 lacks; no host name holds
// a NUL, and it is not valid in a short name.
constexpr char kMissing = '\0';

constexpr size_t kAliasBase = 6;
constexpr size_t kAliasExtension = 3;
// The highest alias number whose "~n" still leaves a name of 8 characters.
constexpr unsigned kHighestAliasNumber = 9999999;

bool isShortNameChar(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  if (b >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && kShortNamePunctuation.find(c) != std::string_view::npos;
}

std::string keepShortNameChars(std::string_view text, size_t limit) {
  std::string kept;
  for (char c : text) {
    if (kept.size() == limit) break;
    if (isShortNameChar(c)) kept += upcaseChar(c);
  }
  return kept;
}

// The parts an alias is made from: base (up to 6) and extension (up to 3).
struct AliasParts {
  std::string base;
  std::string extension;
};

AliasParts aliasParts(std::string_view name) {
  size_t first = name.find_first_not_of('.');
  name = first == std::string_view::npos ? std::string_view() : name.substr(first);
  size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return {keepShortNameChars(base, kAliasBase), keepShortNameChars(ext, kAliasExtension)};
}

std::string aliasFor(const AliasParts& parts, unsigned number) {
  const std::string digits = std::to_string(number);
  const size_t tailLength = digits.size() + 1;
  std::string alias = parts.base.substr(0, tailLength < 8 ? 8 - tailLength : 0);
  alias += '~';
  alias += digits;
  if (!parts.extension.empty()) {
    alias += '.';
    alias += parts.extension;
  }
  return alias;
}

}  // namespace

bool isValidShortName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
    for (char c : ext) {
      if (!isShortNameChar(c)) return false;
    }
  }
  for (char c : base) {
    if (!isShortNameChar(c)) return false;
  }
  return true;
}

std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames) {
  return assignDosNames(hostNames, {});
}

std::vector<std::string> assignDosNames(
    const std::vector<std::string>& hostNames,
    const std::unordered_map<std::string, std::string>& bound) {
  std::vector<std::string> names(hostNames.size());
  std::unordered_set<std::string> taken;
  taken.reserve(hostNames.size() * 2);

  std::vector<bool> named(hostNames.size(), false);
  if (!bound.empty()) {
    for (size_t i = 0; i < hostNames.size(); ++i) {
      auto found = bound.find(hostNames[i]);
      if (found != bound.end() && taken.insert(found->second).second) {
        names[i] = found->second;
        named[i] = true;
      }
    }
  }

  std::vector<size_t> needAlias;
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (named[i]) continue;
    std::string cp437 = utf8ToCp437(hostNames[i], kMissing);
    if (isValidShortName(cp437)) {
      std::string upper = upcaseText(cp437);
      if (taken.insert(upper).second) {
        names[i] = std::move(upper);
        continue;
      }
    }
    needAlias.push_back(i);
  }

  // Numbers below the one kept per base and extension are all taken, and
  // stay taken, so each search resumes where the last one of its kind ended.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (size_t i : needAlias) {
    AliasParts parts = aliasParts(utf8ToCp437(hostNames[i], kMissing));
    unsigned& number = nextNumber.try_emplace(parts.base + "." + parts.extension, 1).first->second;
    while (number <= kHighestAliasNumber) {
      std::string alias = aliasFor(parts, number++);
      if (taken.insert(alias).second) {
        names[i] = std::move(alias);
        break;
      }
    }
  }
  return names;
}

}  // namespace paksniff
