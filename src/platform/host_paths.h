// A full DOS path taken apart for the host: its drive, the directories
// below the root, and the last component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace paksniff {

struct DosLocation {
  char drive = 0;                        // upper case
  std::vector<std::string> directories;  // below the root
  std::string name;                      // after the last '\'; may be empty
};

// Takes apart an expanded path ("C:\A\B\X.EXE"); empty components are
// skipped and '/' is an ordinary character.
DosLocation locateDosPath(std::string_view expanded);

}  // namespace paksniff
