// The scratch host tree of the fault tests: the shared one.
#pragma once

#include "support/temp_tree.h"

namespace reliability {

using paksniff::support::TempTree;

}  // namespace reliability
