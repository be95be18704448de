// ARC, and PKARC's and PKPAK's archives of the same layout: members one
// after another, each a header and its data, up to the end mark 0x1A 0.
// The header: 0x1A, the method, the name (13 bytes, NUL-padded), the
// compressed size, the DOS date and time, a CRC-16 of the original bytes,
// and (for every method but 1) the original size. Every member is checked
// by its CRC-16.
#include <algorithm>
#include <cstring>

#include "platform/archive/decode.h"
#include "platform/archive/dos_formats.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

constexpr uint8_t kMark = 0x1A;
constexpr size_t kNameBytes = 13;
constexpr size_t kOldHeader = 25;  // method 1: no original size
constexpr size_t kHeader = 29;

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// The CRC-16 with the reflected polynomial 0xA001, from 0.
uint16_t crc16(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

size_t headerSize(uint8_t method) { return method == 1 ? kOldHeader : kHeader; }

// Methods an ARC may hold: 1 to 9 of ARC, 10 and 11 of PAK, 20 to 31 of
// ARC 6 (comments, subdirectories).
bool knownMethod(uint8_t method) { return (method >= 1 && method <= 11) || (method >= 20 && method <= 31); }

bool readable(uint8_t method) { return method <= 4 || method == 8 || method == 9; }

std::string methodName(uint8_t method) {
  switch (method) {
    case 1:
    case 2: return "Stored";
    case 3: return "Packed";
    case 4: return "Squeezed";
    case 8: return "Crunched";
    case 9: return "Squashed";
    case 10: return "Crushed";
    case 11: return "Distilled";
    default: return "ARC method " + std::to_string(method);
  }
}

// The stored name: up to 12 characters before a NUL, none of them a
// control character. Its length; 0 when it is not such a name.
size_t nameLength(const uint8_t* name) {
  size_t length = 0;
  while (length < kNameBytes && name[length] != 0) {
    if (name[length] < 0x20 || name[length] == 0x7F) return 0;
    ++length;
  }
  return length < kNameBytes ? length : 0;
}

struct ArcEntry {
  uint8_t method = 0;
  uint16_t crc = 0;
  int64_t dataPos = 0;
  uint32_t packed = 0;
};

class ArcReader : public ArchiveReader {
 public:
  explicit ArcReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  bool open(std::string& failure) {
    int64_t at = 0;
    const int64_t size = source_->size();
    for (;;) {
      std::vector<uint8_t> head;
      // The end of the archive without its end mark leaves what came before.
      if (at == size) return true;
      if (!source_->readInto(at, kHeader, head)) {
        failure = "cannot read the archive";
        return !members_.empty();
      }
      if (head.empty() || head[0] != kMark || (head.size() >= 2 && head[1] != 0 && !knownMethod(head[1]))) {
        failure = members_.empty() ? "damaged first member header"
                                   : "damaged member header after member " + std::to_string(members_.size());
        return !members_.empty();
      }
      if (head.size() >= 2 && head[1] == 0) return true;
      if (head.size() < 2 || head.size() < headerSize(head[1])) {
        failure = "truncated";
        return !members_.empty();
      }
      const uint8_t method = head[1];
      ArcEntry entry;
      entry.method = method;
      entry.packed = le32(&head[15]);
      entry.crc = static_cast<uint16_t>(le16(&head[23]));
      entry.dataPos = at + static_cast<int64_t>(headerSize(method));
      ArchiveMember member;
      const size_t length = strnlen(reinterpret_cast<const char*>(&head[2]), kNameBytes);
      member.path = cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&head[2]), length));
      member.mtime = dosStampToSeconds(le16(&head[19]) << 16 | le16(&head[21]));
      member.packedSize = entry.packed;
      member.size = method == 1 ? entry.packed : le32(&head[25]);
      member.method = methodName(method);
      member.storedCheck = checkHex(entry.crc, 4);
      if (!readable(method)) {
        member.unreadable = "compression method " + std::to_string(method) + " not read here";
      }
      members_.push_back(std::move(member));
      entries_.push_back(entry);
      // A member whose data runs past the end is the last; its reading
      // says so.
      at = entry.dataPos + entry.packed;
      if (at > size) return true;
    }
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    const ArcEntry& entry = entries_[index];
    // A prefix needs no more input than its longest codes can take.
    PackedMember packed;
    if (!beginExtraction(*source_, members_[index], entry.dataPos, entry.packed, limit, 64, 2048,
                         packed, result)) {
      return result;
    }
    const std::vector<uint8_t>& input = packed.input;
    const size_t want = packed.want;
    DecodeStatus status;
    switch (entry.method) {
      case 3: status = arcUnpack(input, want, result.bytes); break;
      case 4: status = arcUnsqueeze(input, want, result.bytes); break;
      case 8: status = arcUncrunch(input, want, result.bytes); break;
      case 9: status = arcUnsquash(input, want, result.bytes); break;
      default:
        status = copyStored(packed, result.bytes) ? DecodeStatus::complete : DecodeStatus::cutShort;
    }
    if (status != DecodeStatus::complete) {
      result.failure = decodeFailure(status, packed.inputShort);
    } else if (packed.whole && crc16(result.bytes) != entry.crc) {
      result.failure = "CRC mismatch";
    }
    return result;
  }

 private:
  std::shared_ptr<ByteSource> source_;
  std::vector<ArchiveMember> members_;
  std::vector<ArcEntry> entries_;
};

}  // namespace

bool arcArchive(const std::vector<uint8_t>& head, ByteSource& source) {
  if (head.size() < kOldHeader || head[0] != kMark || !knownMethod(head[1])) return false;
  const size_t header = headerSize(head[1]);
  if (head.size() < header || nameLength(&head[2]) == 0) return false;
  return le32(&head[15]) <= static_cast<uint64_t>(source.size()) - header;
}

std::unique_ptr<ArchiveReader> openArc(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<ArcReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
