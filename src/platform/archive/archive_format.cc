#include "platform/archive/archive_format.h"

#include <cstring>
#include <vector>

namespace paksniff {
namespace {

bool startsWith(const std::vector<uint8_t>& head, size_t at, const char* magic, size_t length) {
  return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

bool lzhHeader(const std::vector<uint8_t>& head) {
  // A level 0/1/2 header: its size, a check byte, then "-lh?-" or "-lz?-"
  // ("-pm?-" for PMarc).
  if (head.size() < 21 || head[2] != '-' || head[6] != '-') return false;
  bool lh = (head[3] == 'l' && (head[4] == 'h' || head[4] == 'z')) ||
            (head[3] == 'p' && head[4] == 'm');
  return lh && head[0] != 0;
}

bool arjHeader(const std::vector<uint8_t>& head) {
  if (!startsWith(head, 0, "\x60\xEA", 2) || head.size() < 4 + 30) return false;
  size_t size = head[2] | (head[3] << 8);
  // The main header: file type 2, its fixed part at least 30 bytes.
  return size >= 30 && size <= 2600 && head[4] >= 30 && head[4 + 6] == 2;
}

}  // namespace

ArchiveFormat sniffArchive(ByteSource& source) {
  std::vector<uint8_t> head;
  if (!source.readInto(0, kSniffBytes, head) || head.size() < 4) return ArchiveFormat::none;
  if (startsWith(head, 0, "MZ", 2) || startsWith(head, 0, "ZM", 2)) return ArchiveFormat::none;
  if (startsWith(head, 0, "PK\3\4", 4) || startsWith(head, 0, "PK\5\6", 4) ||
      startsWith(head, 0, "PK00PK\3\4", 8)) {
    return ArchiveFormat::zip;
  }
  if (lzhHeader(head)) return ArchiveFormat::lzh;
  if (arjHeader(head)) return ArchiveFormat::arj;
  if (startsWith(head, 0, "7z\xBC\xAF\x27\x1C", 6) || startsWith(head, 0, "MSCF\0\0\0\0", 8) ||
      startsWith(head, 0, "Rar!\x1A\x07", 6) || startsWith(head, 257, "ustar", 5)) {
    return ArchiveFormat::libarchive;
  }
  // A compressed stream is an archive when a tar is inside it.
  if (startsWith(head, 0, "\x1F\x8B\x08", 3) || startsWith(head, 0, "BZh", 3) ||
      startsWith(head, 0, "\xFD" "7zXZ\0", 6)) {
    std::string failure;
    return openLibarchive(std::shared_ptr<ByteSource>(&source, [](ByteSource*) {}), failure)
               ? ArchiveFormat::libarchive
               : ArchiveFormat::none;
  }
  std::vector<uint8_t> volume;
  if (source.size() >= static_cast<int64_t>(kIsoSniffBytes) &&
      source.readInto(kIsoSniffBytes - 5, 5, volume) && startsWith(volume, 0, "CD001", 5)) {
    return ArchiveFormat::libarchive;
  }
  return ArchiveFormat::none;
}

std::unique_ptr<ArchiveReader> openArchive(ArchiveFormat format, std::shared_ptr<ByteSource> source,
                                           std::string& failure) {
  switch (format) {
    case ArchiveFormat::zip:
      return openZip(std::move(source), failure);
    case ArchiveFormat::lzh:
      return openLzh(std::move(source), failure);
    case ArchiveFormat::arj:
      return openArj(std::move(source), failure);
    case ArchiveFormat::libarchive:
      return openLibarchive(std::move(source), failure);
    case ArchiveFormat::none:
      break;
  }
  failure = "not an archive";
  return nullptr;
}

}  // namespace paksniff
