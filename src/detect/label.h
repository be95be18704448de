// The DOS listing's label of a verdict, rendered from its facts: the
// compressor as the listing names it, its version, the misnamed note, and
// the marks of deep evidence, WINDOWS and overlay files in its first columns.
#pragma once

#include <string>

#include "shared/types.h"

namespace paksniff {

// The label's first character for a WINDOWS (NE) file and for a file whose
// declared size differs from its real size.
constexpr char WindowsMark = static_cast<char>(0xB1);
constexpr char OverlayMark = static_cast<char>(0xF0);

// The character that stands in the second label column (the first is the
// overlay and WINDOWS mark's) of a verdict found by its code.
constexpr char CodeMark = '*';

std::string renderLabel(const Verdict& verdict);

}  // namespace paksniff
