// The decompressor stubs that the deep classification recognises at a
// program's entry point: byte patterns with wildcards, placed relative to
// the entry, each naming the compressor it proves (one of the twelve or a
// packer beyond them) and what it tells of the version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/types.h"

namespace paksniff {

// A PKLITE version as its version word holds it without the flag bits:
// major * 256 + minor.
constexpr uint16_t pkliteVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major * 256 + minor);
}

// The two forms of a packed program: an EXE with the mark "MZ", whose entry
// point its header gives, and a COM image, which starts at its first byte.
enum class ProgramForm : uint8_t { exe, com };

struct CodeFingerprint {
  std::string_view stub;  // what the stub is, for tests and notes
  CompressorId compId;
  ProgramForm form;
  // Where the pattern starts, in bytes from the entry point (negative: before it).
  int16_t offset;
  // Byte pairs in hex separated by single spaces; "??" stands for any byte.
  std::string_view pattern;
  // The version the stub proves (or, where one stub served several releases,
  // the range or the release it is known by), or empty when it proves none.
  std::string_view version;
  // For PKLITE: the file offset of the version word (minor, then flags),
  // believed only when the version it holds lies in [lowest, highest], the
  // versions this stub is known from; -1 when there is none.
  int16_t versionWordAt = -1;
  uint16_t lowest = 0;
  uint16_t highest = 0;
  // Bytes that must also stand at a file offset of the EXE header (the
  // header block), such as the mark a packer writes there; none when empty.
  int16_t headerMarkAt = -1;
  std::string_view headerMark = {};
};

// The bytes a pattern spans.
constexpr size_t patternBytes(std::string_view pattern) { return (pattern.size() + 1) / 3; }

constexpr size_t kCodeFingerprints = 27;
extern const std::array<CodeFingerprint, kCodeFingerprints> CodeFingerprints;

// How far before and after the entry point the patterns reach, at most;
// the table is checked against these when it is compiled.
constexpr size_t kCodeReachBefore = 16;
constexpr size_t kCodeReachAfter = 112;

}  // namespace paksniff
