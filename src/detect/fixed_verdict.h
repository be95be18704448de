// Assigning one of the catalogue's fixed verdicts to a file's verdict.
#pragma once

#include "shared/types.h"

namespace paksniff {

// Copies compId, variant, letters and version of `fixed`; the status and
// the marks stay.
inline void assignFixedVerdict(Verdict& verdict, const Verdict& fixed) {
  verdict.compId = fixed.compId;
  verdict.variant = fixed.variant;
  verdict.letters = fixed.letters;
  verdict.version = fixed.version;
}

}  // namespace paksniff
