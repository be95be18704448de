// The archive formats of a library this Windows build was configured
// without (archive/CMakeLists.txt names it; cmake/build-win-libs.sh
// builds them all): LZH without liblhasa, and those of libarchive (7z, CAB,
// ISO 9660, tar, RAR) without libarchive or the libbz2 and liblzma its
// compressed tar streams are decoded with. Such an archive is reported as
// one this build does not read, and the run goes on.
#include "platform/archive/archive_reader.h"

namespace paksniff {

#ifdef PAKSNIFF_LIBLHASA_ABSENT
std::unique_ptr<ArchiveReader> openLzh(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = "LZH archives are not read by this Windows build (built without " PAKSNIFF_LIBLHASA_ABSENT ")";
  return nullptr;
}
#endif

#ifdef PAKSNIFF_LIBARCHIVE_ABSENT
std::unique_ptr<ArchiveReader> openLibarchive(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = "7z, CAB, ISO 9660, tar and RAR are not read by this Windows build (built without "
            PAKSNIFF_LIBARCHIVE_ABSENT ")";
  return nullptr;
}
#endif

}  // namespace paksniff
