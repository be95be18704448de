// Makers of small DOS program files (as byte strings) that carry the marks
// of each compressor, for the detection tests, the end-to-end tests and the
// demo tree. Standard library only, so any build step can link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace paksniff::fixtures {

// The 25 bytes ending an EXEPACK unpacker: 4C CD 21 "Packed file is corrupt".
extern const std::string kExepackTrailer;

// `file` with `bytes` written at `offset`, grown with zero bytes as needed.
std::string withBytes(std::string file, size_t offset, std::string_view bytes);
// `file` with a little-endian 16-bit or 32-bit value written at `offset`.
std::string withWord(std::string file, size_t offset, uint16_t value);
std::string withLong(std::string file, size_t offset, uint32_t value);

// A COM file of `size` bytes (a near jump, then zeros): no mark of any kind.
std::string plainCom(size_t size = 200);
// An EXE file of `size` bytes (at least 64) whose header declares exactly that
// size: no relocations, a 32-byte header, entry at its end, zeros elsewhere.
std::string plainExe(size_t size = 1024);

// A file matching signature row `row` (1 to 17) and no earlier row. Rows 7, 9,
// 11, 15, 16 and 17 are built on plainCom (the packers of COM files), the
// others on plainExe; the result is 2048 bytes.
std::string signatureFile(int row);
// Whether signatureFile(row) is a COM file (no EXE mark).
bool signatureFileIsCom(int row);

// A PKLITE EXE whose version word (`minor`, then `flags`) stands before "PK"
// at offset 0x1E, or at 0x2E when `secondPosition`.
std::string pkliteFile(uint8_t flags, uint8_t minor, bool secondPosition = false);

// An EXE of `size` bytes whose entry code is OPTLINK's: 87 C0, a jump word
// and 02, the jump landing on a 90.
std::string optlinkFile(size_t size = 2048);

// An EXE of `size` bytes holding kExepackTrailer at `trailerOffset`
// (default: 100 bytes before the end).
std::string exepackFile(size_t size = 2048, size_t trailerOffset = SIZE_MAX);

// An EXE of 1024 bytes whose header points at an "NE" header at 0x80.
std::string windowsFile();

// An EXE whose header declares 1024 bytes, with `extra` bytes appended.
std::string overlayFile(size_t extra = 100);

// One file of every kind with a fitting name and the label the listing shows
// for it (the first label character shows the overlay and WINDOWS marks).
struct Sample {
  std::string name;
  std::string bytes;
  std::string label;
};
std::vector<Sample> sampleSet();

}  // namespace paksniff::fixtures
