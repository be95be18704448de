// Which archive format a file's bytes hold, told by its content alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/archive/archive_reader.h"

namespace paksniff {

enum class ArchiveFormat { none, zip, lzh, arj, libarchive };

// The bytes a look at the format reads from the start of a file, and the
// reach of the look for an ISO 9660 volume descriptor.
constexpr size_t kSniffBytes = 4096;
constexpr size_t kIsoSniffBytes = 32774;

// The format of the bytes in `source`. A DOS program (a self-extractor
// included) is none: it stays the program it is.
ArchiveFormat sniffArchive(ByteSource& source);

std::unique_ptr<ArchiveReader> openArchive(ArchiveFormat format, std::shared_ptr<ByteSource> source,
                                           std::string& failure);

}  // namespace paksniff
