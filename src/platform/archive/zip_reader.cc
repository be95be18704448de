// ZIP from its central directory: the members and where each one's data is.
// The directory is found from the end record, in a ZIP64 archive from the
// ZIP64 end record its locator points to; where bytes stand before the
// archive (a self-extractor's program), the directory's real position tells
// how many. When the directory cannot be read, the members are read from
// their local headers, in one scan from the start, as far as they can be
// delimited. Entries whose data overlaps another's are not read: a real
// archive never shares data, and a hostile one would have the same bytes
// decompressed once for every entry pointing at them.
// Stored, Deflate (zlib), the PKZIP 1 methods of our own decoders (Shrink,
// Reduce, Implode), and bzip2, LZMA and xz by libbz2 and liblzma; Deflate
// and the libraries' methods read their input in pieces as far as the output
// asked for needs it, and every output grows as it arrives. Deflate64 and
// the rest are reported as not read here.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "platform/archive/decode.h"
#include "platform/archive/library_decode.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

constexpr size_t kEndRecord = 22;
constexpr size_t kMaxComment = 65535;
constexpr size_t kCentralHeader = 46;
constexpr size_t kLocalHeader = 30;
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64Record = 56;
// A central directory larger than this is not one a DOS archive has.
constexpr int64_t kMaxCentralDirectory = 64 << 20;
constexpr uint32_t kFull32 = 0xFFFFFFFF;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

// The records of a ZIP, by the two bytes after "PK".
enum Record : unsigned {
  kLocal = 1,       // PK 3 4
  kCentral = 2,     // PK 1 2
  kEnd = 4,         // PK 5 6
  kZip64End = 8,    // PK 6 6
  kDescriptor = 16, // PK 7 8
};

unsigned recordAt(const uint8_t* p) {
  if (p[0] != 'P' || p[1] != 'K') return 0;
  if (p[2] == 3 && p[3] == 4) return kLocal;
  if (p[2] == 1 && p[3] == 2) return kCentral;
  if (p[2] == 5 && p[3] == 6) return kEnd;
  if (p[2] == 6 && p[3] == 6) return kZip64End;
  if (p[2] == 7 && p[3] == 8) return kDescriptor;
  return 0;
}

// The archive's bytes through a window that moves forward with the reads:
// reads at ascending positions cost one read of the source per window, and
// a search looks at every byte once.
class ByteWindow {
 public:
  ByteWindow(ByteSource& source, size_t readAhead)
      : source_(source), size_(source.size()), readAhead_(readAhead) {}
  int64_t size() const { return size_; }

  // The `count` bytes at `pos`, valid until the next call; nullptr when the
  // source ends before them or cannot be read.
  const uint8_t* at(int64_t pos, size_t count) {
    if (pos < 0 || pos > size_ || count > static_cast<uint64_t>(size_ - pos)) return nullptr;
    if (pos < start_ || pos - start_ + count > held_.size()) {
      // A few bytes behind stay in, for the looks back from a record found.
      const int64_t from = std::max<int64_t>(0, pos - kBehind);
      const size_t behind = static_cast<size_t>(pos - from);
      if (!source_.readInto(from, std::max(readAhead_, behind + count), held_)) {
        held_.clear();
        return nullptr;
      }
      start_ = from;
      if (behind + count > held_.size()) return nullptr;
    }
    return held_.data() + (pos - start_);
  }

  // The first position from `from` on where a record of `kinds` starts;
  // -1 when none does.
  int64_t find(int64_t from, unsigned kinds) {
    int64_t pos = std::max<int64_t>(from, 0);
    while (pos + 4 <= size_) {
      const uint8_t* p = at(pos, 4);
      if (!p) return -1;
      const uint8_t* end = held_.data() + held_.size();
      for (const uint8_t* q = p; end - q >= 4; ++q) {
        q = static_cast<const uint8_t*>(std::memchr(q, 'P', static_cast<size_t>(end - q) - 3));
        if (!q) break;
        if (recordAt(q) & kinds) return pos + (q - p);
      }
      pos += (end - p) - 3;
    }
    return -1;
  }

 private:
  static constexpr int64_t kBehind = 64;
  ByteSource& source_;
  int64_t size_;
  size_t readAhead_;
  int64_t start_ = 0;
  std::vector<uint8_t> held_;
};

struct ZipEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  int64_t localPos = 0;  // the local header, in the source
  int64_t dataPos = -1;  // the data, once the local header was read
};

std::string methodName(uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce " + std::to_string(method - 1);
    case 6: return "Implode";
    case 8: return "Deflate";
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

// The ZIP64 sizes (and offset) of an extra field with id 1, each present
// only where its 32-bit field is full.
void takeZip64(const uint8_t* extra, size_t extraLength, std::initializer_list<uint64_t*> fields) {
  for (size_t e = 0; e + 4 <= extraLength;) {
    const uint16_t id = le16(extra + e), length = le16(extra + e + 2);
    if (e + 4 + length > extraLength) return;
    if (id == 1) {
      const uint8_t* field = extra + e + 4;
      size_t left = length;
      for (uint64_t* value : fields) {
        if (*value == kFull32 && left >= 8) {
          *value = le64(field);
          field += 8;
          left -= 8;
        }
      }
      return;
    }
    e += 4 + length;
  }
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


// Raw Deflate from input in pieces, to at most `outputSize` bytes; the
// output grows in doubling steps as it arrives.
DecodeStatus inflatePieces(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return DecodeStatus::corrupt;
  size_t produced = 0;
  int rc = Z_OK;
  bool inputEnded = false;
  while (produced < outputSize) {
    if (z.avail_in == 0) {
      std::span<const uint8_t> piece = input.next();
      if (piece.empty()) {
        inputEnded = true;
        break;
      }
      z.next_in = const_cast<Bytef*>(piece.data());
      z.avail_in = static_cast<uInt>(piece.size());
    }
    if (produced == out.size()) {
      out.resize(std::min(outputSize, std::max<size_t>(produced * 2, size_t{64} << 10)));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
    rc = inflate(&z, Z_NO_FLUSH);
    produced = static_cast<size_t>(z.next_out - out.data());
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  out.resize(produced);
  if (produced == outputSize) return DecodeStatus::complete;
  if (inputEnded || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return DecodeStatus::cutShort;
  return DecodeStatus::corrupt;
}

class ZipReader : public ArchiveReader {
 public:
  explicit ZipReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}
  bool open(std::string& failure);
  const std::vector<ArchiveMember>& members() const override { return members_; }
  Extraction extract(size_t index, size_t limit) override;

 private:
  enum class Directory { read, damaged, missing };
  Directory readDirectory(std::string& why);
  // Where the ZIP64 end record stands, for the locator at `locatorPos`;
  // -1 when it is not there.
  int64_t findZip64Record(int64_t locatorPos, uint64_t stated, std::vector<uint8_t>& record);
  bool parseCentral(const std::vector<uint8_t>& dir, uint64_t count, bool zip64, std::string& why);
  // The members as their local headers give them, from a scan of the whole
  // archive (its directory could not be read).
  void readLocalHeaders();
  void addMember(const ZipEntry& entry, std::string_view rawName, uint32_t stamp, bool directory,
                 bool readOnly);
  // Every entry whose data overlaps another's, but the first in the
  // directory of those, is made unreadable.
  void markSharedData();
  // Where the entry's data starts, from its local header; -1 when no
  // local header is where the directory puts it.
  int64_t dataPosition(ZipEntry& entry, ByteWindow* window);
  // Stored and the PKZIP 1 methods, from input read at once; a failure to
  // read it or an unknown method is set in `result`.
  DecodeStatus decodeWhole(const ZipEntry& entry, int64_t dataPos, bool whole, size_t want,
                           Extraction& result);
  std::shared_ptr<ByteSource> source_;
  int64_t base_ = 0;  // what stands before the archive (a self-extractor's program)
  std::vector<ArchiveMember> members_;
  std::vector<ZipEntry> entries_;
};

bool ZipReader::open(std::string& failure) {
  std::string why;
  const Directory directory = readDirectory(why);
  if (directory != Directory::read) {
    // What the directory gave before it broke, against what the local
    // headers give: the more members win.
    std::vector<ArchiveMember> central = std::move(members_);
    std::vector<ZipEntry> centralEntries = std::move(entries_);
    members_.clear();
    entries_.clear();
    readLocalHeaders();
    if (members_.empty() || members_.size() < central.size()) {
      members_ = std::move(central);
      entries_ = std::move(centralEntries);
      failure = why;
      if (members_.empty()) return false;
    } else if (directory == Directory::missing) {
      failure = "no end of central directory (the archive is truncated or damaged); "
                "members read from their local headers";
    } else {
      failure = "central directory damaged; members read from their local headers";
    }
  }
  markSharedData();
  return true;
}

ZipReader::Directory ZipReader::readDirectory(std::string& why) {
  const int64_t size = source_->size();
  if (size < static_cast<int64_t>(kEndRecord)) {
    why = "too short for a ZIP archive";
    return Directory::missing;
  }
  size_t tailBytes = static_cast<size_t>(std::min<int64_t>(size, kEndRecord + kMaxComment));
  int64_t tailStart = size - static_cast<int64_t>(tailBytes);
  std::vector<uint8_t> tail;
  if (!source_->readInto(tailStart, tailBytes, tail) || tail.size() != tailBytes) {
    why = "cannot read the end of the archive";
    return Directory::missing;
  }
  // The last end record whose comment reaches the end of the file, or the
  // last one of all (bytes were added after it).
  size_t endAt = tail.size();
  for (size_t at = tail.size() - kEndRecord + 1; at-- > 0;) {
    if (std::memcmp(&tail[at], "PK\5\6", 4) != 0) continue;
    if (endAt == tail.size()) endAt = at;
    if (at + kEndRecord + le16(&tail[at + 20]) == tail.size()) {
      endAt = at;
      break;
    }
  }
  if (endAt == tail.size()) {
    why = "no end of central directory (the archive is truncated or damaged)";
    return Directory::missing;
  }
  const uint8_t* end = &tail[endAt];
  const int64_t endPos = tailStart + static_cast<int64_t>(endAt);
  uint64_t count = le16(end + 10);
  uint64_t dirSize = le32(end + 12);
  uint64_t dirOffset = le32(end + 16);
  const bool full = count == 0xFFFF || dirSize == kFull32 || dirOffset == kFull32;
  // The directory ends where the end record starts, or, in a ZIP64
  // archive, where the ZIP64 end record does.
  int64_t dirEnd = endPos;
  bool zip64 = false;
  std::vector<uint8_t> locator;
  if (endPos >= static_cast<int64_t>(kZip64Locator) &&
      source_->readInto(endPos - static_cast<int64_t>(kZip64Locator), kZip64Locator, locator) &&
      locator.size() == kZip64Locator && std::memcmp(locator.data(), "PK\6\7", 4) == 0) {
    std::vector<uint8_t> record;
    const int64_t recordPos =
        findZip64Record(endPos - static_cast<int64_t>(kZip64Locator), le64(&locator[8]), record);
    if (recordPos >= 0) {
      count = le64(&record[32]);
      dirSize = le64(&record[40]);
      dirOffset = le64(&record[48]);
      dirEnd = recordPos;
      zip64 = true;
    } else if (full) {
      why = "no ZIP64 end of central directory record where its locator points";
      return Directory::damaged;
    }
  }
  if (dirSize > static_cast<uint64_t>(dirEnd) || dirSize > kMaxCentralDirectory ||
      count > dirSize / kCentralHeader + 1) {
    why = "central directory larger than the archive";
    return Directory::damaged;
  }
  // Where the directory really starts tells what stands before the archive.
  const int64_t dirStart = dirEnd - static_cast<int64_t>(dirSize);
  // Info-ZIP's zip -fz writing to a pipe leaves the offset full and writes
  // no ZIP64 records: nothing stands before such an archive.
  if (!zip64 && dirOffset == kFull32 && dirOffset > static_cast<uint64_t>(dirStart)) {
    dirOffset = static_cast<uint64_t>(dirStart);
  }
  if (dirOffset > static_cast<uint64_t>(dirStart)) {
    why = "central directory outside the archive";
    return Directory::damaged;
  }
  base_ = dirStart - static_cast<int64_t>(dirOffset);
  std::vector<uint8_t> dir;
  if (!source_->readInto(dirStart, static_cast<size_t>(dirSize), dir) || dir.size() != dirSize) {
    why = "cannot read the central directory";
    return Directory::damaged;
  }
  return parseCentral(dir, count, zip64, why) ? Directory::read : Directory::damaged;
}

int64_t ZipReader::findZip64Record(int64_t locatorPos, uint64_t stated, std::vector<uint8_t>& record) {
  auto recordAt = [&](int64_t pos) {
    return pos >= 0 && source_->readInto(pos, kZip64Record, record) && record.size() == kZip64Record &&
           std::memcmp(record.data(), "PK\6\6", 4) == 0;
  };
  // Right before the locator, a record without extensible data, wherever
  // the archive starts; or where the locator says (nothing before it).
  const int64_t latest = locatorPos - static_cast<int64_t>(kZip64Record);
  if (recordAt(latest) && le64(&record[4]) == kZip64Record - 12) return latest;
  if (latest >= 0 && stated <= static_cast<uint64_t>(latest) && recordAt(static_cast<int64_t>(stated))) {
    return static_cast<int64_t>(stated);
  }
  return -1;
}

void ZipReader::addMember(const ZipEntry& entry, std::string_view rawName, uint32_t stamp,
                          bool directory, bool readOnly) {
  ArchiveMember member;
  // Names are code page 437 unless the entry marks them UTF-8.
  member.path = (entry.flags & 0x800) ? std::string(rawName) : cp437ToUtf8(rawName);
  member.directory = directory || (!rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\'));
  member.readOnly = readOnly;
  member.size = static_cast<int64_t>(std::min<uint64_t>(entry.size, INT64_MAX));
  member.packedSize = static_cast<int64_t>(std::min<uint64_t>(entry.packed, INT64_MAX));
  member.mtime = dosStampToSeconds(stamp);
  if (!member.directory) {
    member.method = methodName(entry.method);
    member.storedCheck = checkHex(entry.crc, 8);
  }
  if (!member.directory) {
    if (entry.flags & 0x01) {
      member.unreadable = "encrypted";
    } else if (!methodRead(entry.method)) {
      member.unreadable = "compression method " + methodName(entry.method) + " not read here";
    }
  }
  members_.push_back(std::move(member));
  entries_.push_back(entry);
}

bool ZipReader::parseCentral(const std::vector<uint8_t>& dir, uint64_t count, bool zip64, std::string& why) {
  size_t at = 0;
  for (uint64_t n = 0;; ++n) {
    // Past the stated count, a classic directory goes on while entries
    // follow: the count of its end record has only 16 bits.
    if (n >= count && (zip64 || dir.size() - at < kCentralHeader || std::memcmp(&dir[at], "PK\1\2", 4) != 0)) {
      break;
    }
    if (dir.size() - at < kCentralHeader || std::memcmp(&dir[at], "PK\1\2", 4) != 0) {
      why = "central directory damaged at entry " + std::to_string(n + 1);
      return false;
    }
    const uint8_t* h = &dir[at];
    size_t nameLength = le16(h + 28), extraLength = le16(h + 30), commentLength = le16(h + 32);
    size_t total = kCentralHeader + nameLength + extraLength + commentLength;
    if (dir.size() - at < total) {
      why = "central directory cut short at entry " + std::to_string(n + 1);
      return false;
    }
    at += total;
    ZipEntry entry;
    entry.flags = le16(h + 8);
    entry.method = le16(h + 10);
    entry.crc = le32(h + 16);
    entry.packed = le32(h + 20);
    entry.size = le32(h + 24);
    uint64_t localOffset = le32(h + 42);
    takeZip64(h + kCentralHeader + nameLength, extraLength, {&entry.size, &entry.packed, &localOffset});
    entry.localPos = base_ + static_cast<int64_t>(std::min<uint64_t>(localOffset, INT64_MAX / 2));
    const uint8_t madeOn = h[5];
    const uint32_t external = le32(h + 38);
    const bool dosAttributes = madeOn == 0 || madeOn == 6 || madeOn == 11 || madeOn == 14;
    // A volume label (PKZIP's -$) names the disk, not a file.
    if (dosAttributes && (external & 0x08) != 0) continue;
    bool readOnly = false;
    if (dosAttributes) {
      readOnly = (external & 0x01) != 0;
    } else if (madeOn == 3) {
      readOnly = ((external >> 16) & 0200) == 0 && (external >> 16) != 0;
    }
    std::string_view rawName(reinterpret_cast<const char*>(h + kCentralHeader), nameLength);
    const uint32_t stamp = (static_cast<uint32_t>(le16(h + 14)) << 16) | le16(h + 12);
    addMember(entry, rawName, stamp, dosAttributes && (external & 0x10) != 0, readOnly);
  }
  return true;
}

// A data descriptor that ends the data started at `dataStart`, looked for at
// the record found at `pos`: one with its signature at `pos`, or one without
// right before the record at `pos`; its sizes of 64 bits when the local
// header had a ZIP64 field, else of 32 (the other form is tried second).
// Its end, or -1 when there is none.
int64_t descriptorAt(ByteWindow& window, int64_t pos, unsigned record, int64_t dataStart, bool zip64,
                     ZipEntry& entry) {
  for (bool wide : {zip64, !zip64}) {
    const size_t sizes = wide ? 16 : 8;
    // Where the descriptor's CRC stands.
    const int64_t crcAt = record == kDescriptor ? pos + 4 : pos - 4 - static_cast<int64_t>(sizes);
    const int64_t dataEnd = record == kDescriptor ? pos : crcAt;
    if (dataEnd < dataStart) continue;
    const uint8_t* d = window.at(crcAt, 4 + sizes);
    if (!d) continue;
    const uint64_t packed = wide ? le64(d + 4) : le32(d + 4);
    if (packed != static_cast<uint64_t>(dataEnd - dataStart)) continue;
    entry.crc = le32(d);
    entry.packed = packed;
    entry.size = wide ? le64(d + 12) : le32(d + 8);
    return record == kDescriptor ? crcAt + 4 + static_cast<int64_t>(sizes) : pos;
  }
  return -1;
}

// Whether a member's data ending at `end` is followed by what follows
// data: the end of the archive, or a record, right there or behind a data
// descriptor without signature.
bool recordFollows(ByteWindow& window, int64_t end) {
  if (end == window.size()) return true;
  for (int64_t gap : {0, 12, 20}) {
    const uint8_t* r = window.at(end + gap, 4);
    if (r && recordAt(r) != 0) return true;
  }
  return false;
}

void ZipReader::readLocalHeaders() {
  ByteWindow window(*source_, 256 << 10);
  const int64_t size = window.size();
  // One search for a data descriptor may run to the end of the archive;
  // after one that found none, each stops at the next record, so the scan
  // looks at no byte more than twice.
  bool searchFar = true;
  // A member whose data no record follows, until the scan of its data
  // finds no header inside.
  struct Pending {
    bool held = false;
    ZipEntry entry;
    std::string name;
    uint32_t stamp = 0;
    int64_t end = 0;
  } pending;
  auto addPending = [&] {
    addMember(pending.entry, pending.name, pending.stamp, false, false);
    pending.held = false;
  };
  int64_t pos = window.find(0, kLocal);
  while (pos >= 0) {
    const uint8_t* h = window.at(pos, kLocalHeader);
    if (!h) break;
    ZipEntry entry;
    entry.flags = le16(h + 6);
    entry.method = le16(h + 8);
    entry.crc = le32(h + 14);
    entry.packed = le32(h + 18);
    entry.size = le32(h + 22);
    const uint32_t stamp = (static_cast<uint32_t>(le16(h + 12)) << 16) | le16(h + 10);
    const size_t nameLength = le16(h + 26), extraLength = le16(h + 28);
    // What a header needs to be taken for one: a version and a method that
    // exist, a name without control characters, and its name and extra
    // field in the archive (and, below, a record right after its data).
    const bool plausible =
        nameLength > 0 && h[4] <= 100 && (entry.method <= 20 || (entry.method >= 93 && entry.method <= 99));
    const uint8_t* whole = plausible ? window.at(pos, kLocalHeader + nameLength + extraLength) : nullptr;
    std::string name;
    if (whole) {
      name.assign(reinterpret_cast<const char*>(whole + kLocalHeader), nameLength);
      if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; })) {
        whole = nullptr;
      }
    }
    if (!whole) {
      pos = window.find(pos + 1, kLocal);
      continue;
    }
    // A header found inside the data of one that no record follows (bytes
    // of a self-extractor's program taken for a header, or a member whose
    // bytes were lost) tells that one was none.
    if (pending.held && pos < pending.end) pending.held = false;
    if (pending.held) addPending();
    const uint8_t* extra = whole + kLocalHeader + nameLength;
    // A local ZIP64 field holds both sizes, the uncompressed first.
    bool zip64 = false;
    for (size_t e = 0; e + 4 <= extraLength;) {
      const uint16_t id = le16(extra + e), length = le16(extra + e + 2);
      if (e + 4 + length > extraLength) break;
      if (id == 1 && length >= 16) {
        zip64 = true;
        if (entry.size == kFull32) entry.size = le64(extra + e + 4);
        if (entry.packed == kFull32) entry.packed = le64(extra + e + 12);
        break;
      }
      e += 4 + length;
    }
    entry.localPos = pos;
    const int64_t dataStart = pos + static_cast<int64_t>(kLocalHeader + nameLength + extraLength);
    entry.dataPos = dataStart;
    int64_t next = -1;
    std::string unreadable;
    if ((entry.flags & 0x08) && entry.packed == 0) {
      // Sizes and CRC follow the data: its end is the data descriptor that
      // matches the bytes before it.
      int64_t firstRecord = -1;
      unsigned firstKind = 0;
      for (int64_t at = dataStart;;) {
        const int64_t found = window.find(at, kLocal | kCentral | kEnd | kZip64End | kDescriptor);
        if (found < 0) break;
        const uint8_t* r = window.at(found, 4);
        const unsigned kind = r ? recordAt(r) : 0;
        next = descriptorAt(window, found, kind, dataStart, zip64, entry);
        if (next >= 0) break;
        if (kind != kDescriptor && firstRecord < 0) {
          firstRecord = found;
          firstKind = kind;
          if (!searchFar) break;
        }
        at = found + 1;
      }
      if (next < 0) {
        searchFar = false;
        // Cut off by the end of the archive: left out.
        if (firstRecord < 0) break;
        // Its end is not known, but records follow: named, not read.
        unreadable = "no data descriptor found after its data";
        entry.packed = 0;
        entry.size = 0;
        next = firstKind == kLocal ? firstRecord : -2;
      }
    } else {
      if (entry.packed > static_cast<uint64_t>(size - dataStart)) {
        // Cut off by the end of the archive, or no header after all.
        pos = window.find(pos + 1, kLocal);
        continue;
      }
      next = dataStart + static_cast<int64_t>(entry.packed);
    }
    if (next >= 0 && unreadable.empty() && !recordFollows(window, next)) {
      pending = Pending{true, entry, std::move(name), stamp, next};
      pos = window.find(dataStart, kLocal);
      continue;
    }
    addMember(entry, name, stamp, false, false);
    if (!unreadable.empty() && !members_.back().directory) members_.back().unreadable = unreadable;
    if (next == -2) break;
    const uint8_t* r = window.at(next, 4);
    const unsigned kind = r ? recordAt(r) : 0;
    if (kind == kLocal) {
      pos = next;
    } else if (kind == kCentral || kind == kEnd || kind == kZip64End) {
      break;  // the directory, however damaged
    } else {
      pos = window.find(next, kLocal);
    }
  }
  if (pending.held) addPending();
}

int64_t ZipReader::dataPosition(ZipEntry& entry, ByteWindow* window) {
  if (entry.dataPos >= 0) return entry.dataPos;
  std::vector<uint8_t> read;
  const uint8_t* local = nullptr;
  if (window) {
    local = window->at(entry.localPos, kLocalHeader);
  } else if (source_->readInto(entry.localPos, kLocalHeader, read) && read.size() == kLocalHeader) {
    local = read.data();
  }
  if (!local || std::memcmp(local, "PK\3\4", 4) != 0) return -1;
  entry.dataPos = entry.localPos + static_cast<int64_t>(kLocalHeader) + le16(local + 26) + le16(local + 28);
  return entry.dataPos;
}

void ZipReader::markSharedData() {
  // The entries that would be read, in the order of their local headers
  // (the directory's own order among equal ones).
  std::vector<size_t> order;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i].directory && members_[i].unreadable.empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return entries_[a].localPos != entries_[b].localPos ? entries_[a].localPos < entries_[b].localPos : a < b;
  });
  struct Span {
    int64_t start, end;
    size_t index;
  };
  std::vector<Span> spans;
  ByteWindow window(*source_, 4 << 10);
  const int64_t size = source_->size();
  for (size_t i : order) {
    ZipEntry& entry = entries_[i];
    const int64_t dataPos = dataPosition(entry, &window);
    // One that cannot be read shares nothing.
    if (dataPos < 0 || dataPos > size || entry.packed > static_cast<uint64_t>(size - dataPos)) continue;
    spans.push_back({entry.localPos, dataPos + static_cast<int64_t>(entry.packed), i});
  }
  // Runs of overlapping spans: the first entry of the directory among them
  // stays readable.
  for (size_t first = 0; first < spans.size();) {
    size_t last = first + 1;
    int64_t reach = spans[first].end;
    size_t keep = spans[first].index;
    for (; last < spans.size() && spans[last].start < reach; ++last) {
      reach = std::max(reach, spans[last].end);
      keep = std::min(keep, spans[last].index);
    }
    if (last - first > 1) {
      for (size_t k = first; k < last; ++k) {
        if (spans[k].index != keep) members_[spans[k].index].unreadable = kSharedData;
      }
    }
    first = last;
  }
}

Extraction ZipReader::extract(size_t index, size_t limit) {
  Extraction result;
  if (index >= entries_.size()) {
    result.failure = "no such member";
    return result;
  }
  ZipEntry& entry = entries_[index];
  const ArchiveMember& member = members_[index];
  if (!member.unreadable.empty()) {
    result.failure = member.unreadable;
    return result;
  }
  const int64_t size = source_->size();
  const int64_t dataPos = dataPosition(entry, nullptr);
  if (dataPos < 0) {
    result.failure = "no local header where the central directory puts it";
    return result;
  }
  if (dataPos > size || entry.packed > static_cast<uint64_t>(size - dataPos)) {
    result.failure = "compressed data runs past the end of the archive";
    return result;
  }
  const bool whole = static_cast<uint64_t>(limit) >= entry.size;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(entry.size, limit));
  DecodeStatus status = DecodeStatus::complete;
  if (entry.method == 8 || libraryMethod(entry.method)) {
    // A prefix of these may need any amount of input (a whole bzip2 block,
    // up to 900 KB, before its first byte): the packed size bounds it.
    MemberPieces pieces(*source_, dataPos, entry.packed);
    if (entry.method == 8) {
      status = inflatePieces(pieces, want, result.bytes);
    } else if (entry.method == 12) {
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
    result.failure = decodeFailure(status);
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
  // Stored needs what it gives; a prefix of the others needs no more input
  // than twice its length (no method here spends more than 13 bits on a
  // byte). The stated packed size bounds both.
  uint64_t inputBytes = entry.packed;
  if (entry.method == 0) {
    inputBytes = std::min<uint64_t>(inputBytes, want);
  } else if (!whole) {
    inputBytes = std::min<uint64_t>(inputBytes, uint64_t{want} * 2 + 1024);
  }
  if (entry.method > 6) {
    result.failure = "compression method " + methodName(entry.method) + " not read here";
    return DecodeStatus::corrupt;
  }
  std::vector<uint8_t> input;
  if (!source_->readInto(dataPos, static_cast<size_t>(inputBytes), input) || input.size() != inputBytes) {
    result.failure = "cannot read the compressed data";
    return DecodeStatus::corrupt;
  }
  switch (entry.method) {
    case 0:
      result.bytes = std::move(input);
      return result.bytes.size() < want ? DecodeStatus::cutShort : DecodeStatus::complete;
    case 1:
      return unshrink(input, want, result.bytes);
    case 6:
      return explode(input, (entry.flags & 2) != 0, (entry.flags & 4) != 0, want, result.bytes);
    default:
      return unreduce(input, entry.method - 1, want, result.bytes);
  }
}

}  // namespace

std::unique_ptr<ArchiveReader> openZip(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<ZipReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
