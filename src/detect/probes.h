// The probes classifyFile calls at fixed points: overlay and WINDOWS marks,
// OPTLINK and EXEPACK detection, and the PKLITE version text.
#pragma once

#include <memory>
#include <string>

#include "detect/classify.h"
#include "detect/header_bytes.h"

namespace paksniff {

// The label's first character for a WINDOWS (NE) file and for a file whose
// declared size differs from its real size.
constexpr char WindowsMark = static_cast<char>(0xB1);
constexpr char OverlayMark = static_cast<char>(0xF0);

// The 25 bytes ending an EXEPACK unpacker: 4C CD 21 "Packed file is corrupt".
extern const std::array<uint8_t, 25> ExepackTrailer;

// Each probe serves what it needs from the bytes already read (FileBytes)
// when they lie there, and makes a header test only when the file holds
// every field it reads.

// Marks and counts overlay and WINDOWS files (files with the EXE mark).
// The overlay test needs a file of at least 6 bytes, the WINDOWS test one
// of at least 64.
void probeOverlayAndWindows(File& file, const FileBytes& bytes, Verdict& verdict, Tally& tally);

// Follows the entry point to the OPTLINK unpacker; assigns the OPTLINK
// verdict. Needs a file of at least 24 bytes.
void probeOptlink(File& file, const FileBytes& bytes, Verdict& verdict);

// The end of a file as the EXEPACK search reads it: its last 64 KiB (the
// whole file when smaller), searched for ExepackTrailer.
struct ExepackWindow {
  std::unique_ptr<uint8_t[]> buffer;
  ByteSpan span;  // the window's bytes, for the other probes to reuse
  bool trailerFound = false;
};

// Reads and searches the window. A failed first positioning is a run-time stop.
ExepackWindow readExepackWindow(File& file, const HeaderBlock& block);

// Assigns the EXEPACK verdict when the window holds the trailer.
void probeExepack(const ExepackWindow& window, Verdict& verdict);

// Appends "major.minor" and the X and L letters to a PKLITE label.
void appendPkliteVersion(Verdict& verdict, const HeaderBlock& block);

// The text appended, from the two bytes of a PKLITE version word.
std::string pkliteVersionText(uint8_t flags, uint8_t minor);

}  // namespace paksniff
