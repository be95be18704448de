/*
 * Builds small DOS program images in memory by laying marks over a plain COM or EXE base. Each
 * maker takes its base from plainCom or plainExe and passes it through withBytes, withWord or
 * withLong, which take a string by value and return the changed one. The base has to come first,
 * because it is made of zeros that the marks then overwrite. sampleSet calls the makers and pairs
 * each image with a file name and the expected label.
 */
#include "support/fixtures.h"

namespace paksniff::fixtures {

namespace {

struct RowMark {
  size_t offset;
  std::string_view bytes;
  std::string_view label;
};

// The first signature of each row, with the label a file of that row gets.
// Row 17 also needs BE 26 at 0x0C, added by signatureFile.
const RowMark kRowMarks[17] = {
    {0x1C, "LZ09", "  LZEXE v. 0.90  "},
    {0x1C, "LZ91", "  LZEXE v. 0.91  "},
    {0x1C, "LZ", "  LZEXE v. ?.??  "},
    {0x1E, "PK", "  PKLITE v. 0.00"},
    {0x2E, "PK", "  PKLITE v. 0.00"},
    {0x23, "\xFC\x06\x1E\x0E\x8C\xC8", "  DIET v. 1.00   "},
    {0x04, "\xFC\x72\x04\xB4\x4C\xCD\x21", "  DIET v. 1.00   "},
    {0x23, "dlz", "  DIET v. 1.02   "},
    {0x57, "dlz", "  DIET v. 1.02   "},
    {0x20, "\xFC\x06\x1E\x0E\x8C\xC8", "  LEXEM          "},
    {0x00, "\x50\x9C\xFC\xBE", "  SHRINK         "},
    {0x24, "AXE", "  SEA-AXE        "},
    {0x1C, "tz", "  TINYPROG       "},
    {0x215, "Knowledge Dynamics", "  EXECUTRIX      "},
    {0x00, "\xEB\x13\x73\x43", "  SCRNCH         "},
    {0x200, "\xEB\x13\x73\x43", "  SCRNCH         "},
    {0x00, "\xEB\x0A", "  ICE            "},
};

}  // namespace

const std::string kExepackTrailer = std::string("\x4C\xCD\x21") + "Packed file is corrupt";

std::string withBytes(std::string file, size_t offset, std::string_view bytes) {
  // Growing first keeps replace within the string: 2 bytes at offset 20 of a 10-byte file make it
  // 22 bytes long, with zeros at 10 to 19.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  file.replace(offset, bytes.size(), bytes);
  return file;
}

std::string withWord(std::string file, size_t offset, uint16_t value) {
  char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  // The length is given because either byte may be zero: 0x0010 is stored as 10 00.
  return withBytes(std::move(file), offset, std::string_view(bytes, 2));
}

std::string withLong(std::string file, size_t offset, uint32_t value) {
  file = withWord(std::move(file), offset, static_cast<uint16_t>(value & 0xFFFF));
  return withWord(std::move(file), offset + 2, static_cast<uint16_t>(value >> 16));
}

std::string plainCom(size_t size) {
  std::string file(size, '\0');
  // The explicit 3 keeps the final zero byte, which would otherwise end the literal. A size under
  // 3 leaves only zeros.
  if (size >= 3) file.replace(0, 3, "\xE9\x10\x00", 3);
  return file;
}

std::string plainExe(size_t size) {
  // 64 bytes just hold the header field at 0x3C that windowsFile fills with a 4-byte value.
  if (size < 64) size = 64;
  std::string file(size, '\0');
  file = withBytes(std::move(file), 0, "MZ");
  // Bytes used in the last 512-byte page, then the page count rounded up. Size 1000 gives 488 and
  // 2, that is 512 + 488; size 1024 gives 0 and 2, where 0 means a full last page.
  file = withWord(std::move(file), 0x02, static_cast<uint16_t>(size % 512));
  file = withWord(std::move(file), 0x04, static_cast<uint16_t>((size + 511) / 512));
  file = withWord(std::move(file), 0x08, 2);  // header of two paragraphs
  return file;
}

// Both the base image and the extension in sampleSet follow this list, so the two agree.
bool signatureFileIsCom(int row) {
  return row == 7 || row == 9 || row == 11 || row == 15 || row == 16 || row == 17;
}

std::string signatureFile(int row) {
  if (row < 1 || row > 17) return {};
  const RowMark& mark = kRowMarks[row - 1];
  std::string file = signatureFileIsCom(row) ? plainCom(2048) : plainExe(2048);
  // Rows 11, 15 and 17 have their mark at offset 0, so it replaces the start of plainCom's jump.
  file = withBytes(std::move(file), mark.offset, mark.bytes);
  if (row == 17) file = withBytes(std::move(file), 0x0C, "\xBE\x26");
  return file;
}

std::string pkliteFile(uint8_t flags, uint8_t minor, bool secondPosition) {
  size_t pk = secondPosition ? 0x2E : 0x1E;
  std::string file = withBytes(plainExe(2048), pk, "PK");
  // The word is little-endian, so the flags are its high byte: minor 15 with flags 0x31 puts 0F 31
  // at 0x1C.
  file[pk - 2] = static_cast<char>(minor);
  file[pk - 1] = static_cast<char>(flags);
  return file;
}

std::string optlinkFile(size_t size) {
  // Entry segment at 0x20 (two header paragraphs, CS 0), IP 0x10: the entry
  // code at 0x30 jumps by 0x40 from the segment start, to 0x60.
  std::string file = withWord(plainExe(size), 0x14, 0x10);
  // The length 8 keeps the embedded zeros. The jump word 40 00 lies at 0x34.
  file = withBytes(std::move(file), 0x30, std::string_view("\x87\xC0\x00\x00\x40\x00\x02\x00", 8));
  return withBytes(std::move(file), 0x60, "\x90");
}

std::string exepackFile(size_t size, size_t trailerOffset) {
  // SIZE_MAX stands for the default place: size 2048 gives 1948. The subtraction is unsigned, so
  // the default needs a size of at least 100.
  if (trailerOffset == SIZE_MAX) trailerOffset = size - 100;
  return withBytes(plainExe(size), trailerOffset, kExepackTrailer);
}

std::string windowsFile() {
  std::string file = withLong(plainExe(1024), 0x3C, 0x80);
  return withBytes(std::move(file), 0x80, "NE");
}

// The extra bytes are added after the header is written, so it still declares 1024 and they lie
// beyond the declared end.
std::string overlayFile(size_t extra) { return plainExe(1024) + std::string(extra, '\x55'); }

std::vector<Sample> sampleSet() {
  std::vector<Sample> samples;
  // Base names keep to the eight characters DOS allows.
  const char* rowNames[17] = {"LZ090", "LZ091", "LZOTHER", "PKLITE1", "PKLITE2", "DIET100",
                              "DIET100C", "DIET102", "DIET102C", "LEXEM", "SHRINK", "SEAAXE",
                              "TINYPROG", "EXECUTRX", "SCRNCH1", "SCRNCH2", "ICE"};
  for (int row = 1; row <= 17; ++row) {
    std::string ext = signatureFileIsCom(row) ? ".COM" : ".EXE";
    samples.push_back({rowNames[row - 1] + ext, signatureFile(row),
                       std::string(kRowMarks[row - 1].label)});
  }
  samples.push_back({"PKL115XL.EXE", pkliteFile(0x31, 15), "  PKLITE v. 1.15XL"});
  samples.push_back({"OPTLINK.EXE", optlinkFile(), "  OPTLINK       "});
  samples.push_back({"EXEPACK.EXE", exepackFile(), "  EXEPACK       "});
  samples.push_back({"PLAIN.COM", plainCom(), "  -              "});
  samples.push_back({"PLAIN.EXE", plainExe(), "  -              "});
  samples.push_back({"WINDOWS.EXE", windowsFile(), "\xB1 -              "});
  samples.push_back({"OVERLAY.EXE", overlayFile(), "\xF0 -              "});
  const std::string none = "  -              ";
  // The images are swapped against their extensions here, so the label gains the misnaming note.
  samples.push_back({"ISEXE.COM", plainExe(), none + "  Not .COM"});
  samples.push_back({"ISCOM.EXE", plainCom(), none + "  Not .EXE"});
  return samples;
}

}  // namespace paksniff::fixtures
