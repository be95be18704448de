// The Windows build: no MinGW builds of libbz2 and liblzma are packaged, so
// ZIP's bzip2, LZMA and xz members are reported as not read there.
#include "platform/archive/library_decode.h"

namespace paksniff {

bool libraryDecodersBuiltIn() { return false; }

DecodeStatus bunzip2(InputPieces&, size_t, std::vector<uint8_t>& out) {
  out.clear();
  return DecodeStatus::corrupt;
}

DecodeStatus unlzmaZip(InputPieces&, size_t, std::vector<uint8_t>& out) {
  out.clear();
  return DecodeStatus::corrupt;
}

DecodeStatus unxz(InputPieces&, size_t, std::vector<uint8_t>& out) {
  out.clear();
  return DecodeStatus::corrupt;
}

}  // namespace paksniff
