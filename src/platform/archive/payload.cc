#include "platform/archive/payload.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace paksniff {
namespace {

// How far past the load image an LZH or ARJ payload is looked for, and how
// much of a ZIP's end is read for its end record.
constexpr int64_t kPayloadReach = 64 * 1024;
constexpr size_t kZipTail = 22 + 65535;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

const ArchiveFormat* formatNamed(std::string_view name) {
  for (const ArchiveFormat& format : archiveFormats()) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

// Whether the bytes at `at` of `window` begin an archive that `format`
// recognises: its test sees them as a file's first bytes.
bool startsHere(const ArchiveFormat& format, ByteSource& source, int64_t at) {
  auto rest = std::make_shared<OffsetSource>(std::shared_ptr<ByteSource>(&source, [](ByteSource*) {}), at);
  std::vector<uint8_t> head;
  if (!rest->readInto(0, kSniffBytes, head) || head.size() < 4) return false;
  return format.recognises(head, *rest);
}

}  // namespace

Payload findPayload(ByteSource& source) {
  Payload none;
  std::vector<uint8_t> header;
  if (!source.readInto(0, 6, header) || header.size() < 6 ||
      !((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M'))) {
    return none;
  }
  // The load image: pages of 512 bytes, the last one partly used.
  const int64_t pages = le16(&header[4]), last = le16(&header[2]);
  const int64_t image = last == 0 ? pages * 512 : (pages - 1) * 512 + last;
  const int64_t size = source.size();
  if (image <= 0 || image >= size) return none;

  // A ZIP: an end record whose directory lies after the program.
  if (const ArchiveFormat* zip = formatNamed("ZIP")) {
    const size_t tailBytes = static_cast<size_t>(std::min<int64_t>(size - image, kZipTail));
    std::vector<uint8_t> tail;
    if (tailBytes >= 22 && source.readInto(size - static_cast<int64_t>(tailBytes), tailBytes, tail) &&
        tail.size() == tailBytes) {
      for (size_t at = tail.size() - 22 + 1; at-- > 0;) {
        if (std::memcmp(&tail[at], "PK\5\6", 4) != 0) continue;
        // Its directory ends at the record and starts after the program.
        const int64_t recordAt = size - static_cast<int64_t>(tailBytes) + static_cast<int64_t>(at);
        const uint32_t dirSize = static_cast<uint32_t>(le16(&tail[at + 12]) | (le16(&tail[at + 14]) << 16));
        if (recordAt - static_cast<int64_t>(dirSize) >= image) return Payload{zip, 0, true};
      }
    }
  }
  // An LZH or ARJ archive within reach of the image's end.
  std::vector<uint8_t> window;
  const size_t reach = static_cast<size_t>(std::min<int64_t>(size - image, kPayloadReach));
  if (!source.readInto(image, reach, window)) return none;
  const ArchiveFormat* lzh = formatNamed("LZH");
  const ArchiveFormat* arj = formatNamed("ARJ");
  for (size_t i = 0; i + 7 <= window.size(); ++i) {
    const int64_t at = image + static_cast<int64_t>(i);
    if (lzh && window[i + 2] == '-' && window[i + 6] == '-' && startsHere(*lzh, source, at)) {
      return Payload{lzh, at, i == 0};
    }
    if (arj && window[i] == 0x60 && window[i + 1] == 0xEA && startsHere(*arj, source, at)) {
      return Payload{arj, at, i == 0};
    }
  }
  return none;
}

}  // namespace paksniff
