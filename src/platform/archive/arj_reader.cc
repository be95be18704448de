#include "platform/archive/archive_reader.h"

namespace paksniff {

std::unique_ptr<ArchiveReader> openArj(std::shared_ptr<ByteSource>, std::string& failure) {
  failure = "ARJ archives are not read yet";
  return nullptr;
}

}  // namespace paksniff
