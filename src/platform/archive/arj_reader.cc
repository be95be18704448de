// ARJ: a main header, then a file header per member with its data right
// after it. Every header is checked by its CRC-32; methods 0 to 4 are read
// by our own decoders.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "platform/archive/decode.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

constexpr size_t kMaxBasicHeader = 2600;
constexpr size_t kFixedPart = 30;
constexpr uint8_t kGarbled = 0x01;
constexpr uint8_t kVolume = 0x04;
constexpr uint8_t kTypeDirectory = 3;
constexpr uint8_t kTypeLabel = 4;
// The host OS byte of a header: an archive made on Unix stores times as
// seconds since the epoch and the file mode as Unix permission bits; every
// other host a DOS stamp and DOS attributes.
constexpr uint8_t kHostUnix = 2;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t crcOf(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), data, static_cast<uInt>(length)));
}

struct ArjEntry {
  uint8_t method = 0;
  uint32_t crc = 0;
  int64_t dataPos = 0;
  uint32_t packed = 0;
};

class ArjReader : public ArchiveReader {
 public:
  explicit ArjReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  // One header at `at`: its basic part in `basic`, the position after its
  // extended headers in `next`. False with the reason when it is broken;
  // an empty `basic` is the end mark.
  bool readHeader(int64_t at, std::vector<uint8_t>& basic, int64_t& next, std::string& failure) {
    std::vector<uint8_t> head;
    if (!source_->readInto(at, 4, head) || head.size() < 4 || head[0] != 0x60 || head[1] != 0xEA) {
      failure = "no ARJ header where one should be (the archive is truncated or damaged)";
      return false;
    }
    size_t size = le16(&head[2]);
    if (size == 0) {
      basic.clear();
      next = at + 4;
      return true;
    }
    if (size > kMaxBasicHeader || size < kFixedPart) {
      failure = "damaged header";
      return false;
    }
    std::vector<uint8_t> body;
    if (!source_->readInto(at + 4, size + 4, body) || body.size() != size + 4) {
      failure = "header cut short";
      return false;
    }
    if (crcOf(body.data(), size) != le32(&body[size])) {
      failure = "header CRC mismatch";
      return false;
    }
    basic.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size));
    next = at + 4 + static_cast<int64_t>(size) + 4;
    // Extended headers, each with its CRC, until a size of 0.
    for (int n = 0; n < 16; ++n) {
      std::vector<uint8_t> sizeBytes;
      if (!source_->readInto(next, 2, sizeBytes) || sizeBytes.size() != 2) {
        failure = "header cut short";
        return false;
      }
      size_t extended = le16(sizeBytes.data());
      next += 2;
      if (extended == 0) return true;
      next += static_cast<int64_t>(extended) + 4;
    }
    failure = "damaged header";
    return false;
  }

  bool open(std::string& failure) {
    std::vector<uint8_t> basic;
    int64_t at = 0;
    if (!readHeader(0, basic, at, failure)) return false;
    if (basic.size() < kFixedPart || basic[6] != 2) {
      failure = "no ARJ main header";
      return false;
    }
    for (;;) {
      int64_t next = 0;
      if (!readHeader(at, basic, next, failure)) return true;  // what came before stands
      if (basic.empty()) return true;
      size_t fixed = basic[0];
      if (fixed < kFixedPart || fixed > basic.size()) {
        failure = "damaged header";
        return true;
      }
      ArjEntry entry;
      entry.method = basic[5];
      uint8_t flags = basic[4], type = basic[6];
      entry.packed = le32(&basic[12]);
      entry.crc = le32(&basic[20]);
      entry.dataPos = next;
      const char* text = reinterpret_cast<const char*>(basic.data() + fixed);
      size_t textLength = strnlen(text, basic.size() - fixed);
      ArchiveMember member;
      member.path = cp437ToUtf8(std::string_view(text, textLength));
      const bool unixHost = basic[3] == kHostUnix;
      member.mtime = unixHost ? static_cast<int64_t>(le32(&basic[8])) : dosStampToSeconds(le32(&basic[8]));
      member.size = le32(&basic[16]);
      member.packedSize = entry.packed;
      const uint16_t mode = le16(&basic[26]);
      member.readOnly = unixHost ? (mode & 0200) == 0 : (mode & 0x01) != 0;
      member.directory = type == kTypeDirectory;
      if (!member.directory) {
        member.method = entry.method == 0 ? "Stored" : "ARJ method " + std::to_string(entry.method);
        member.storedCheck = checkHex(entry.crc, 8);
      }
      if (flags & kGarbled) {
        member.unreadable = "encrypted";
      } else if (flags & kVolume) {
        member.unreadable = "continues in another volume";
      } else if (entry.method > 4) {
        member.unreadable = "compression method " + std::to_string(entry.method) + " not read here";
      }
      if (type != kTypeLabel) {
        members_.push_back(std::move(member));
        entries_.push_back(entry);
      }
      at = next + entry.packed;
      if (at > source_->size()) {
        failure = "compressed data runs past the end of the archive";
        return true;
      }
    }
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    const ArjEntry& entry = entries_[index];
    // A prefix needs no more input than about twice its length.
    PackedMember packed;
    if (!beginExtraction(*source_, members_[index], entry.dataPos, entry.packed, limit, 2, 1024,
                         packed, result)) {
      return result;
    }
    DecodeStatus status;
    if (entry.method == 0) {
      status = copyStored(packed, result.bytes) ? DecodeStatus::complete : DecodeStatus::cutShort;
    } else if (entry.method == 4) {
      status = arjDecodeFast(packed.input, packed.want, result.bytes);
    } else {
      status = arjDecode(packed.input, packed.want, result.bytes);
    }
    if (status != DecodeStatus::complete) {
      result.failure = decodeFailure(status, packed.inputShort);
    } else if (packed.whole && crcOf(result.bytes.data(), result.bytes.size()) != entry.crc) {
      result.failure = "CRC mismatch";
    }
    return result;
  }

 private:
  std::shared_ptr<ByteSource> source_;
  std::vector<ArchiveMember> members_;
  std::vector<ArjEntry> entries_;
};

}  // namespace

std::unique_ptr<ArchiveReader> openArj(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<ArjReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
