// The probes classifyFile calls at fixed points: overlay and WINDOWS marks,
// OPTLINK and EXEPACK detection, and the PKLITE version text. Each is a pure
// function of the bytes gathered (FileBytes); where a probe needs bytes at
// an offset the file itself gives, a function beside it says where, so the
// gathering step can read them first.
#pragma once

#include <memory>
#include <string>

#include <optional>

#include "detect/header_block.h"
#include "detect/label.h"
#include "detect/file_bytes.h"

namespace paksniff {

// The 25 bytes ending an EXEPACK unpacker: 4C CD 21 "Packed file is corrupt".
extern const std::array<uint8_t, 25> ExepackTrailer;

// A probe makes a header test only when the file holds every field it reads.

// Marks and counts overlay and WINDOWS files (files with the EXE mark).
// The overlay test needs a file of at least 6 bytes, the WINDOWS test one
// of at least 64.
void probeOverlayAndWindows(const FileBytes& bytes, Verdict& verdict, Tally& tally);
// Where the WINDOWS test looks for "NE" (2 bytes), when it looks at all.
std::optional<int64_t> newHeaderOffset(const HeaderBlock& block);

// Follows the entry point to the OPTLINK unpacker; assigns the OPTLINK
// verdict. Needs a file of at least 24 bytes.
void probeOptlink(const FileBytes& bytes, Verdict& verdict);
// The entry code the probe reads (kOptlinkBytes at the entry point), and
// the landing of its jump (kOptlinkBytes more), which the entry code tells.
constexpr size_t kOptlinkBytes = 8;
std::optional<int64_t> optlinkEntryOffset(const HeaderBlock& block);
std::optional<int64_t> optlinkTargetOffset(const HeaderBlock& block, const FileBytes& bytes);

// Assigns the EXEPACK verdict when the window holds the trailer.
void probeExepack(const ExepackWindow& window, Verdict& verdict);

// Sets a PKLITE verdict's version ("major.minor" and the X and L letters)
// from its version word in the block.
void appendPkliteVersion(Verdict& verdict, const HeaderBlock& block);
// The same from the two bytes of a version word.
void setPkliteVersion(Verdict& verdict, uint8_t flags, uint8_t minor);

// The text appended, from the two bytes of a PKLITE version word.
std::string pkliteVersionText(uint8_t flags, uint8_t minor);

}  // namespace paksniff
