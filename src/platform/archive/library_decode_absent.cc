// A build without libbz2 or liblzma (a Windows build configured without
// the libraries cmake/build-win-libs.sh builds): ZIP's bzip2, LZMA and xz
// members are reported as not read here.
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
