// The archives of DOS collections that are told by their marks and not
// read: ZOO, HA, SQZ, HYP, UC2, ACE and DWC.
#include <cstring>
#include <typeinfo>

#include "platform/archive/dos_formats.h"

namespace paksniff {
namespace {

bool startsWith(const std::vector<uint8_t>& head, size_t at, const char* mark, size_t length) {
  return head.size() >= at + length && std::memcmp(head.data() + at, mark, length) == 0;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// DWC keeps its directory at the end: a trailer of 27 bytes, its own size
// (27), the size of a directory entry (34), and "DWC" last.
constexpr size_t kDwcTrailer = 27;

}  // namespace

// "ZOO x.xx Archive." then, at 20, the number 0xFDC4A7DC.
bool zooArchive(const std::vector<uint8_t>& head, ByteSource&) {
  return startsWith(head, 0, "ZOO", 3) && startsWith(head, 20, "\xDC\xA7\xC4\xFD", 4);
}

// "HA", the count of files, then the first file's header: its version (2)
// and method (0 to 2 stored and compressed, 14 a directory, 15 special) in
// one byte, and its compressed size, which the file holds.
bool haArchive(const std::vector<uint8_t>& head, ByteSource& source) {
  if (!startsWith(head, 0, "HA", 2) || head.size() < 9 || (head[2] | head[3]) == 0) return false;
  const int version = head[4] >> 4, method = head[4] & 0x0F;
  return version == 2 && (method <= 2 || method >= 14) && le32(&head[5]) <= static_cast<uint64_t>(source.size());
}

// "HLSQZ" and its version, '1'.
bool sqzArchive(const std::vector<uint8_t>& head, ByteSource&) { return startsWith(head, 0, "HLSQZ1", 6); }

// Each header opens with 0x1A and "HP%" (compressed) or "ST%" (stored).
bool hypArchive(const std::vector<uint8_t>& head, ByteSource&) {
  return startsWith(head, 0, "\x1AHP%", 4) || startsWith(head, 0, "\x1AST%", 4);
}

bool uc2Archive(const std::vector<uint8_t>& head, ByteSource&) { return startsWith(head, 0, "UC2\x1A", 4); }

// The main header's CRC and size, its type, then "**ACE**".
bool aceArchive(const std::vector<uint8_t>& head, ByteSource&) { return startsWith(head, 7, "**ACE**", 7); }

bool dwcArchive(const std::vector<uint8_t>& head, ByteSource& source) {
  const int64_t size = source.size();
  if (size < static_cast<int64_t>(kDwcTrailer)) return false;
  std::vector<uint8_t> trailer;
  if (size <= static_cast<int64_t>(head.size())) {
    trailer.assign(head.end() - kDwcTrailer, head.end());
  } else if (typeid(source) == typeid(FileSource) || typeid(source) == typeid(MemorySource)) {
    // The tail is looked at where reading it costs no decoding: a file of
    // the tree below, or an archive held in memory; a member of an
    // archive is looked at for its head alone.
    if (!source.readInto(size - static_cast<int64_t>(kDwcTrailer), kDwcTrailer, trailer)) return false;
  }
  return trailer.size() == kDwcTrailer && trailer[0] == kDwcTrailer && trailer[1] == 0 && trailer[2] == 34 &&
         startsWith(trailer, kDwcTrailer - 3, "DWC", 3);
}

}  // namespace paksniff
