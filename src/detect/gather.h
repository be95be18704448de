// The one step of detection that reads a file: the header block, then, as
// the header asks for them, the EXEPACK window at the file's end and the
// few bytes the OPTLINK, WINDOWS and entry-code probes look at, and with
// --deep the start of the image a DOS extender's stub loads. The probes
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
  bool loadedImage = false;  // --deep: behind an extender's stub
  bool linearStub = false;   // --deep: the stub of an LE or LX program, when its first bytes name no extender
                             // (both told by bytes the gathering reads first)
};

// Reads what `reads` asks for into `bytes`, in that order (window, entry
// code, OPTLINK entry and landing, the "NE" mark, the loaded image, the
// stub of a linear executable that mark shows), each only when what was
// read before does not hold it already. A failed first positioning of the
// window is a run-time stop; every other failed read leaves its bytes out.
void gatherProbeBytes(File& file, FileBytes& bytes, const ProbeReads& reads);

// Reads and searches the EXEPACK window of a file whose header block is
// `block`.
ExepackWindow readExepackWindow(File& file, const HeaderBlock& block);

// What the probes of a file whose first bytes `block` holds will read: by
// the signature table, the EXE mark, the stub of a DOS extender (--deep)
// and the two options that change it. With --deep the entry code is read
// for a file no mark names, and for one whose mark its stub may tell more
// closely.
ProbeReads probeReadsFor(const HeaderBlock& block, bool exepackTesting, bool deep);

// The same for a host that reads ahead of the run: the header block, then
// the EXEPACK window, the entry code and the header's first look-ups (the
// OPTLINK landing depends on bytes read, and is left to the run).
ReadAhead classifierReadAhead(bool exepackTesting, bool deep);

}  // namespace paksniff
