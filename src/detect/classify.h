// Deciding, for one open file, which compressor packed it, whether its
// extension agrees with its format, and counting it.
#pragma once

#include <string_view>

#include "detect/header_block.h"
#include "platform/platform.h"
#include "shared/types.h"

namespace paksniff {

// Classifies the freshly opened `file` named `name` into `verdict` and counts
// it into `tally`. When the header block cannot be read it returns at once,
// leaving both untouched. With `deep` (--deep) the code at the entry point
// is looked at as well: it names the compressor of a file the marks miss
// (one of the twelve or a packer beyond them, also by the header UPX keeps
// in its stub), the release of a mark's compressor where its stub tells it
// more closely, and the DOS extender whose stub starts the program; an
// EXEPACK trailer counts only beside EXEPACK's code at the entry.
void classifyFile(std::string_view name, File& file, const Options& options, Verdict& verdict,
                  Tally& tally, bool deep = false);

}  // namespace paksniff
