// DOS path rules shared by every platform: expanding a file specification to
// a full path, splitting a full path, and the DOS wildcard match.
// Inside the program only '\' separates components; '/' is an ordinary
// character (on DOS it introduces options).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace paksniff {

// The full path of `spec`: drive letter, ':', root '\', the directories and
// the name. The current drive and directory fill in what spec leaves out;
// a to z are upper-cased (nothing else); "." is dropped, ".." drops itself
// and the directory before it (never the root); empty inner components are
// dropped; a trailing '\' is kept.
std::string expandPath(Platform& platform, std::string_view spec);
// Each of `specs` expanded.
std::vector<std::string> expandPaths(Platform& platform, const std::vector<std::string>& specs);

struct SplitPath {
  std::string directory;  // up to and including the last '\' or ':'
  std::string name;       // before the first '.', at most 8 characters
  std::string extension;  // the '.' and what follows, at most 4 characters
};

// Splits a full path. The directory is not cut: callers that need a bound
// check its length themselves.
SplitPath splitPath(std::string_view path);

// Whether `name` (an 8.3 name) matches `pattern` by the DOS wildcard rule:
// the name (8) and extension (3) parts are matched separately, '?' matches
// one character or nothing at the end of a part, '*' the rest of its part,
// letters without regard to case (code page 437 upper-casing). A pattern
// holding ':' matches nothing.
bool matchesDosWildcard(std::string_view pattern, std::string_view name);

// A full DOS path taken apart: its drive, the directories below the root,
// and the last component.
struct DosLocation {
  char drive = 0;                        // upper case
  std::vector<std::string> directories;  // below the root
  std::string name;                      // after the last '\'; may be empty
};

// Takes apart an expanded path ("C:\A\B\X.EXE"); empty components are
// skipped and '/' is an ordinary character.
DosLocation locateDosPath(std::string_view expanded);

}  // namespace paksniff
