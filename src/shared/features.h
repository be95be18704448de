// What the host options turn on beyond the DOS program. With every field at
// its default the run is the DOS program's, byte for byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace paksniff {

// A digest of a file's content for catalogues (--hash).
enum class Digest : uint8_t { sha256, sha1, md5, crc32 };

// The name of each, as --hash takes it and the records name their fields.
constexpr std::string_view digestName(Digest digest) {
  switch (digest) {
    case Digest::sha256: return "sha256";
    case Digest::sha1: return "sha1";
    case Digest::md5: return "md5";
    case Digest::crc32: return "crc32";
  }
  return "";
}

struct Features {
  // JSON Lines on standard output in place of the DOS listing (--json).
  bool json = false;
  // The classifier also recognises decompressor code at the entry point (--deep).
  bool deep = false;
  // Archives are looked into (--archives): files may be archive members,
  // and the --json records say where in the archives each lies.
  bool archives = false;
  // With json: the file records as CSV rows on standard output (--csv).
  bool csv = false;
  // The digests each file record carries, in the order asked (--hash).
  std::vector<Digest> digests;
};

}  // namespace paksniff
