// The probes classifyFile calls at fixed points: overlay and WINDOWS marks,
// OPTLINK and EXEPACK detection, and the PKLITE version text.
#pragma once

#include "detect/classify.h"

namespace paksniff {

// The label's first character for a WINDOWS (NE) file and for a file whose
// declared size differs from its real size.
constexpr char WindowsMark = static_cast<char>(0xB1);
constexpr char OverlayMark = static_cast<char>(0xF0);

// The 25 bytes ending an EXEPACK unpacker: 4C CD 21 "Packed file is corrupt".
extern const std::array<uint8_t, 25> ExepackTrailer;

// Each probe takes the file's HeaderBlock (read by readHeaderBlock) and
// serves what it needs from there when the bytes lie in it; it reads a header
// field only when the file holds all of it.

// Marks and counts overlay and WINDOWS files (files with the EXE mark).
// The overlay test needs a file of at least 6 bytes, the WINDOWS test one
// of at least 64.
void probeOverlayAndWindows(File& file, const HeaderBlock& block, Verdict& verdict, Tally& tally);

// Follows the entry point to the OPTLINK unpacker; assigns the OPTLINK
// verdict. Needs a file of at least 24 bytes.
void probeOptlink(File& file, const HeaderBlock& block, Verdict& verdict);

// Searches the last 64 KiB for ExepackTrailer; assigns the EXEPACK verdict.
void probeExepack(File& file, const HeaderBlock& block, Verdict& verdict);

// Appends "major.minor" and the X and L letters to a PKLITE label.
void appendPkliteVersion(Verdict& verdict, const HeaderBlock& block);

}  // namespace paksniff
