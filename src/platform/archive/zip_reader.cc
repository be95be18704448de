// ZIP from its central directory: the members and where each one's data is.
// Stored, Deflate (zlib), the PKZIP 1 methods of our own decoders (Shrink,
// Reduce, Implode), and bzip2, LZMA and xz by libbz2 and liblzma, whose
// input is read in pieces as far as the output asked for needs it.
// Deflate64 and the rest are reported as not read here.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "platform/archive/decode.h"
#include "platform/archive/library_decode.h"
#include "platform/host_text.h"

namespace paksniff {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;
constexpr size_t kCentralHeader = 46;
constexpr size_t kLocalHeader = 30;
// A central directory larger than this is not one a DOS archive has.
constexpr int64_t kMaxCentralDirectory = 64 << 20;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

struct ZipEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  uint64_t localOffset = 0;
};

std::string methodName(uint16_t method) {
  switch (method) {
    case 7: return "Tokenize";
    case 9: return "Deflate64";
    case 10: return "PKWARE Implode (old IBM TERSE)";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "number " + std::to_string(method);
  }
}

// bzip2, LZMA and xz: decoded by the libraries, from input in pieces.
bool libraryMethod(uint16_t method) { return method == 12 || method == 14 || method == 95; }

bool methodRead(uint16_t method) {
  return method <= 6 || method == 8 || (libraryMethod(method) && libraryDecodersBuiltIn());
}

// A member's compressed bytes, read from the archive a piece at a time.
class MemberPieces : public InputPieces {
 public:
  static constexpr size_t kPiece = 64 << 10;
  MemberPieces(ByteSource& source, int64_t at, uint64_t count) : source_(source), at_(at), left_(count) {}
  std::span<const uint8_t> next() override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, kPiece));
    if (n == 0 || failed_) return {};
    if (!source_.readInto(at_, n, piece_) || piece_.size() != n) {
      failed_ = true;
      return {};
    }
    at_ += static_cast<int64_t>(n);
    left_ -= n;
    return piece_;
  }
  bool failed() const { return failed_; }

 private:
  ByteSource& source_;
  int64_t at_;
  uint64_t left_;
  std::vector<uint8_t> piece_;
  bool failed_ = false;
};

const char* statusText(DecodeStatus status) {
  return status == DecodeStatus::cutShort ? "compressed data cut short" : "compressed data corrupt";
}

class ZipReader : public ArchiveReader {
 public:
  explicit ZipReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}
  bool open(std::string& failure);
  const std::vector<ArchiveMember>& members() const override { return members_; }
  Extraction extract(size_t index, size_t limit) override;

 private:
  bool parseCentral(const std::vector<uint8_t>& dir, uint64_t count, std::string& failure);
  // Stored, Deflate and the PKZIP 1 methods, from input read at once; a
  // failure to read it or an unknown method is set in `result`.
  DecodeStatus decodeWhole(const ZipEntry& entry, int64_t dataPos, bool whole, size_t want,
                           Extraction& result);
  std::shared_ptr<ByteSource> source_;
  int64_t base_ = 0;  // what stands before the archive (a self-extractor's program)
  std::vector<ArchiveMember> members_;
  std::vector<ZipEntry> entries_;
};

bool ZipReader::open(std::string& failure) {
  const int64_t size = source_->size();
  if (size < static_cast<int64_t>(kEndRecord)) {
    failure = "too short for a ZIP archive";
    return false;
  }
  size_t tailBytes = static_cast<size_t>(std::min<int64_t>(size, kEndRecord + kMaxComment));
  int64_t tailStart = size - static_cast<int64_t>(tailBytes);
  std::vector<uint8_t> tail;
  if (!source_->readInto(tailStart, tailBytes, tail) || tail.size() != tailBytes) {
    failure = "cannot read the end of the archive";
    return false;
  }
  size_t at = tail.size() - kEndRecord + 1;
  bool found = false;
  while (at-- > 0) {
    if (std::memcmp(&tail[at], "PK\5\6", 4) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    failure = "no end of central directory (the archive is truncated or damaged)";
    return false;
  }
  const uint8_t* end = &tail[at];
  const int64_t endPos = tailStart + static_cast<int64_t>(at);
  uint64_t count = le16(end + 10);
  uint64_t dirSize = le32(end + 12);
  uint64_t dirOffset = le32(end + 16);
  if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && at >= 20 &&
      std::memcmp(&tail[at - 20], "PK\6\7", 4) == 0) {
    // ZIP64: the real numbers are in the record the locator points to.
    uint64_t recordPos = le64(&tail[at - 20 + 8]);
    std::vector<uint8_t> record;
    if (recordPos < static_cast<uint64_t>(endPos) && source_->readInto(static_cast<int64_t>(recordPos), 56, record) &&
        record.size() == 56 && std::memcmp(record.data(), "PK\6\6", 4) == 0) {
      count = le64(&record[32]);
      dirSize = le64(&record[40]);
      dirOffset = le64(&record[48]);
    }
  }
  if (dirSize > static_cast<uint64_t>(endPos) || dirSize > kMaxCentralDirectory ||
      count > dirSize / kCentralHeader + 1) {
    failure = "central directory larger than the archive";
    return false;
  }
  // Where the directory really starts tells what stands before the archive.
  int64_t dirStart = endPos - static_cast<int64_t>(dirSize);
  if (dirOffset > static_cast<uint64_t>(dirStart)) {
    failure = "central directory outside the archive";
    return false;
  }
  base_ = dirStart - static_cast<int64_t>(dirOffset);
  std::vector<uint8_t> dir;
  if (!source_->readInto(dirStart, static_cast<size_t>(dirSize), dir) || dir.size() != dirSize) {
    failure = "cannot read the central directory";
    return false;
  }
  return parseCentral(dir, count, failure);
}

bool ZipReader::parseCentral(const std::vector<uint8_t>& dir, uint64_t count, std::string& failure) {
  size_t at = 0;
  for (uint64_t n = 0; n < count; ++n) {
    if (dir.size() - at < kCentralHeader || std::memcmp(&dir[at], "PK\1\2", 4) != 0) {
      failure = "central directory damaged at entry " + std::to_string(n + 1);
      return !members_.empty();
    }
    const uint8_t* h = &dir[at];
    size_t nameLength = le16(h + 28), extraLength = le16(h + 30), commentLength = le16(h + 32);
    size_t total = kCentralHeader + nameLength + extraLength + commentLength;
    if (dir.size() - at < total) {
      failure = "central directory cut short at entry " + std::to_string(n + 1);
      return !members_.empty();
    }
    ZipEntry entry;
    entry.flags = le16(h + 8);
    entry.method = le16(h + 10);
    entry.crc = le32(h + 16);
    entry.packed = le32(h + 20);
    entry.size = le32(h + 24);
    entry.localOffset = le32(h + 42);
    // ZIP64 sizes and offset, each present only where its field is full.
    const uint8_t* extra = h + kCentralHeader + nameLength;
    for (size_t e = 0; e + 4 <= extraLength;) {
      uint16_t id = le16(extra + e), length = le16(extra + e + 2);
      if (e + 4 + length > extraLength) break;
      if (id == 1) {
        const uint8_t* field = extra + e + 4;
        size_t left = length;
        auto take = [&](uint64_t& value) {
          if (value == 0xFFFFFFFF && left >= 8) {
            value = le64(field);
            field += 8;
            left -= 8;
          }
        };
        take(entry.size);
        take(entry.packed);
        take(entry.localOffset);
      }
      e += 4 + length;
    }
    ArchiveMember member;
    std::string_view rawName(reinterpret_cast<const char*>(h + kCentralHeader), nameLength);
    // Names are code page 437 unless the entry marks them UTF-8.
    member.path = (entry.flags & 0x800) ? std::string(rawName) : cp437ToUtf8(rawName);
    uint8_t madeOn = h[5];
    uint32_t external = le32(h + 38);
    bool dosAttributes = madeOn == 0 || madeOn == 6 || madeOn == 11 || madeOn == 14;
    member.directory = (!rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\')) ||
                       (dosAttributes && (external & 0x10) != 0);
    if (dosAttributes) {
      member.readOnly = (external & 0x01) != 0;
    } else if (madeOn == 3) {
      member.readOnly = ((external >> 16) & 0200) == 0 && (external >> 16) != 0;
    }
    member.size = static_cast<int64_t>(std::min<uint64_t>(entry.size, INT64_MAX));
    member.packedSize = static_cast<int64_t>(std::min<uint64_t>(entry.packed, INT64_MAX));
    member.mtime = dosStampToSeconds((static_cast<uint32_t>(le16(h + 14)) << 16) | le16(h + 12));
    if (!member.directory) {
      if (entry.flags & 0x01) {
        member.unreadable = "encrypted";
      } else if (!methodRead(entry.method)) {
        member.unreadable = "compression method " + methodName(entry.method) + " not read here";
      }
    }
    members_.push_back(std::move(member));
    entries_.push_back(entry);
    at += total;
  }
  return true;
}

DecodeStatus inflateRaw(std::span<const uint8_t> input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return DecodeStatus::corrupt;
  out.resize(outputSize);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
  size_t produced = 0;
  int rc = Z_OK;
  while (produced < outputSize) {
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<size_t>(outputSize - produced, 1u << 30));
    rc = inflate(&z, Z_NO_FLUSH);
    produced = static_cast<size_t>(z.next_out - out.data());
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  out.resize(produced);
  if (produced == outputSize) return DecodeStatus::complete;
  if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) return DecodeStatus::cutShort;
  return DecodeStatus::corrupt;
}

Extraction ZipReader::extract(size_t index, size_t limit) {
  Extraction result;
  if (index >= entries_.size()) {
    result.failure = "no such member";
    return result;
  }
  const ZipEntry& entry = entries_[index];
  const ArchiveMember& member = members_[index];
  if (!member.unreadable.empty()) {
    result.failure = member.unreadable;
    return result;
  }
  const int64_t size = source_->size();
  std::vector<uint8_t> local;
  int64_t localPos = base_ + static_cast<int64_t>(std::min<uint64_t>(entry.localOffset, INT64_MAX / 2));
  if (!source_->readInto(localPos, kLocalHeader, local) || local.size() != kLocalHeader ||
      std::memcmp(local.data(), "PK\3\4", 4) != 0) {
    result.failure = "no local header where the central directory puts it";
    return result;
  }
  int64_t dataPos = localPos + static_cast<int64_t>(kLocalHeader) + le16(&local[26]) + le16(&local[28]);
  if (dataPos > size || entry.packed > static_cast<uint64_t>(size - dataPos)) {
    result.failure = "compressed data runs past the end of the archive";
    return result;
  }
  const bool whole = static_cast<uint64_t>(limit) >= entry.size;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(entry.size, limit));
  DecodeStatus status = DecodeStatus::complete;
  if (libraryMethod(entry.method)) {
    // A prefix of these may need any amount of input (a whole bzip2 block,
    // up to 900 KB, before its first byte): the packed size bounds it.
    MemberPieces pieces(*source_, dataPos, entry.packed);
    if (entry.method == 12) {
      status = bunzip2(pieces, want, result.bytes);
    } else if (entry.method == 14) {
      status = unlzmaZip(pieces, want, result.bytes);
    } else {
      status = unxz(pieces, want, result.bytes);
    }
    if (pieces.failed()) {
      result.bytes.clear();
      result.failure = "cannot read the compressed data";
      return result;
    }
  } else {
    status = decodeWhole(entry, dataPos, whole, want, result);
    if (!result.failure.empty()) return result;
  }
  if (status != DecodeStatus::complete) {
    result.failure = statusText(status);
    return result;
  }
  if (whole) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t done = 0;
    while (done < result.bytes.size()) {
      uInt chunk = static_cast<uInt>(std::min<size_t>(result.bytes.size() - done, 1u << 30));
      crc = crc32(crc, result.bytes.data() + done, chunk);
      done += chunk;
    }
    if (static_cast<uint32_t>(crc) != entry.crc) result.failure = "CRC mismatch";
  }
  return result;
}

DecodeStatus ZipReader::decodeWhole(const ZipEntry& entry, int64_t dataPos, bool whole, size_t want,
                                    Extraction& result) {
  // A prefix needs no more input than twice its length (no method here
  // spends more than 13 bits on a byte), and the stated packed size bounds it.
  uint64_t inputBytes = entry.packed;
  if (!whole) inputBytes = std::min<uint64_t>(inputBytes, uint64_t{want} * 2 + 1024);
  std::vector<uint8_t> input;
  if (!source_->readInto(dataPos, static_cast<size_t>(inputBytes), input) || input.size() != inputBytes) {
    result.failure = "cannot read the compressed data";
    return DecodeStatus::corrupt;
  }
  DecodeStatus status = DecodeStatus::complete;
  switch (entry.method) {
    case 0:
      result.bytes.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(want, input.size())));
      if (result.bytes.size() < want) status = DecodeStatus::cutShort;
      break;
    case 1:
      status = unshrink(input, want, result.bytes);
      break;
    case 2: case 3: case 4: case 5:
      status = unreduce(input, entry.method - 1, want, result.bytes);
      break;
    case 6:
      status = explode(input, (entry.flags & 2) != 0, (entry.flags & 4) != 0, want, result.bytes);
      break;
    case 8:
      status = inflateRaw(input, want, result.bytes);
      break;
    default:
      result.failure = "compression method " + methodName(entry.method) + " not read here";
      return DecodeStatus::corrupt;
  }
  return status;
}

}  // namespace

std::unique_ptr<ArchiveReader> openZip(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<ZipReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
