// The one step of detection that reads a file: the header block, then, as
// the header asks for them, the EXEPACK window at the file's end and the
// few bytes the OPTLINK, WINDOWS and entry-code probes look at. The probes
// themselves only parse what was gathered.
#pragma once

#include "detect/file_bytes.h"
#include "platform/platform.h"

namespace paksniff {

// What the probes of one file will look at.
struct ProbeReads {
  bool exepackWindow = false;
  bool entryCode = false;  // --deep
  bool optlink = false;
  bool newHeader = false;
};

// Reads what `reads` asks for into `bytes`, in that order (window, entry
// code, OPTLINK entry and landing, the "NE" mark), each only when what was
// read before does not hold it already. A failed first positioning of the
// window is a run-time stop; every other failed read leaves its bytes out.
void gatherProbeBytes(File& file, FileBytes& bytes, const ProbeReads& reads);

// Reads and searches the EXEPACK window of a file whose header block is
// `block`.
ExepackWindow readExepackWindow(File& file, const HeaderBlock& block);

}  // namespace paksniff
