// The archive formats --archives reads, in one ordered table: each row has
// the format's name, the test of a file's content that tells it, and the
// reader that opens it. A new format is one reader and one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/archive_reader.h"

namespace paksniff {

// The bytes a look at the format reads from the start of a file, and the
// reach of the look for an ISO 9660 volume descriptor.
constexpr size_t kSniffBytes = 4096;
constexpr size_t kIsoSniffBytes = 32774;

struct ArchiveFormat {
  std::string_view name;
  // Whether the bytes are an archive of this format: `head` holds the
  // first kSniffBytes of `source` (fewer when it has fewer).
  bool (*recognises)(const std::vector<uint8_t>& head, ByteSource& source);
  // The reader; nullptr, with the reason in `failure`, when the bytes are
  // not an archive of it that can be read.
  std::unique_ptr<ArchiveReader> (*open)(std::shared_ptr<ByteSource> source, std::string& failure);
};

// The formats, in the order they are tried.
std::span<const ArchiveFormat> archiveFormats();

// The format of the bytes in `source`; nullptr for none. A DOS program (a
// self-extractor included) is none: it stays the program it is.
const ArchiveFormat* sniffArchive(ByteSource& source);

}  // namespace paksniff
