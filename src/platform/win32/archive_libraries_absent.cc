// The archive formats the Windows build has no library for: LZH (liblhasa)
// and those of libarchive (7z, CAB, ISO 9660, tar, RAR). Such an archive is
// reported as one this build cannot read, and the run goes on.
#include "platform/archive/archive_reader.h"

namespace paksniff {

std::unique_ptr<ArchiveReader> openLzh(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = "LZH archives are not read by the Windows build";
  return nullptr;
}

std::unique_ptr<ArchiveReader> openLibarchive(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = "7z, CAB, ISO 9660, tar and RAR are not read by the Windows build";
  return nullptr;
}

}  // namespace paksniff
