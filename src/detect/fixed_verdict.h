// Assigning one of the catalogue's fixed verdicts to a file's verdict.
#pragma once

#include "shared/types.h"

namespace paksniff {

// Copies compId, variant, letters and label of `fixed`; the status stays.
inline void assignFixedVerdict(Verdict& verdict, const Verdict& fixed) {
  verdict.compId = fixed.compId;
  verdict.variant = fixed.variant;
  verdict.letters = fixed.letters;
  verdict.label = fixed.label;
}

}  // namespace paksniff
