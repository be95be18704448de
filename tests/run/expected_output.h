// The program files the in-process runs look at; the expected output they
// are compared with comes from support/expected_text.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "support/expected_text.h"
#include "fixtures/program_files.h"

namespace paksniff::expected {

// --- Program files

// Bytes of a .COM program that no compressor made.
inline std::string plainCom(size_t size = 4) { return fixtures::plainCom(size); }

// A .COM program packed by SHRINK.
inline std::string shrinkCom(size_t size = 8) {
  std::string bytes = "\x50\x9C\xFC\xBE";
  bytes.resize(size, '\x90');
  return bytes;
}

// An EXE file of `size` bytes (64 or more) whose header declares exactly
// that size, with no new-style header.
inline std::string plainExe(size_t size = 64) { return fixtures::plainExe(size); }

// An EXE file packed by PKLITE 1.15.
inline std::string pkliteExe() {
  std::string bytes = plainExe(64);
  bytes[0x1C] = 15;
  bytes[0x1D] = 0x01;
  bytes[0x1E] = 'P';
  bytes[0x1F] = 'K';
  return bytes;
}
inline const std::string kPkliteLabel = "  PKLITE v. 1.15";

// An EXE file ending in the EXEPACK unpacker's message.
inline std::string exepackExe() {
  std::string trailer = "\x4C\xCD\x21Packed file is corrupt";
  std::string bytes = plainExe(64 + trailer.size());
  bytes.replace(64, trailer.size(), trailer);
  return bytes;
}
inline const std::string kExepackLabel = "  EXEPACK       ";

}  // namespace paksniff::expected
