// The DOS listing's label of a verdict, rendered from its facts: the
// compressor as the listing names it, its version, the misnamed note, and
// the marks of deep evidence, WINDOWS and overlay files in its first columns.
#pragma once

#include <string>

#include "shared/types.h"

namespace paksniff {

std::string renderLabel(const Verdict& verdict);

}  // namespace paksniff
