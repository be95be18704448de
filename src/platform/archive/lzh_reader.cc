// LZH/LHA through liblhasa, which decodes every method of LHarc and LHA
// (-lh0- to -lh7-, -lz4-, -lz5-, -lzs-, -pm?-). Its reader is a stream: a
// member is read by a pass that stops at it, and every member by one pass
// (extractAll). The CRC-16 of each member is checked here.
//
// liblhasa ends a pass silently at a header it cannot read; where the pass
// ended tells why: at the end of the archive or its end mark, or before a
// header cut short or damaged.
extern "C" {
#include <lhasa.h>
}

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

// liblhasa asks for a few bytes at a time; they are served from blocks of
// this size read from the source.
constexpr size_t kBlock = 64 * 1024;

struct Feed {
  ByteSource* source = nullptr;
  int64_t position = 0;  // of the next byte liblhasa is given
  std::vector<uint8_t> block;
  int64_t blockAt = 0;  // where `block` starts in the source
  bool failed = false;  // a read of the source failed
};

int readBytes(void* handle, void* buffer, size_t length) {
  Feed& feed = *static_cast<Feed*>(handle);
  length = std::min<size_t>(length, 1 << 20);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    int64_t inBlock = feed.position - feed.blockAt;
    if (inBlock < 0 || inBlock >= static_cast<int64_t>(feed.block.size())) {
      if (!feed.source->readInto(feed.position, kBlock, feed.block)) {
        feed.failed = true;
        feed.block.clear();
        return done > 0 ? static_cast<int>(done) : -1;
      }
      feed.blockAt = feed.position;
      if (feed.block.empty()) break;
      inBlock = 0;
    }
    const size_t n = std::min(length - done, feed.block.size() - static_cast<size_t>(inBlock));
    std::memcpy(out + done, feed.block.data() + inBlock, n);
    done += n;
    feed.position += static_cast<int64_t>(n);
  }
  return static_cast<int>(done);
}

int skipBytes(void* handle, size_t bytes) {
  Feed& feed = *static_cast<Feed*>(handle);
  if (bytes > static_cast<uint64_t>(feed.source->size() - feed.position)) return 0;
  feed.position += static_cast<int64_t>(bytes);
  return 1;
}

void closeNothing(void*) {}

const LHAInputStreamType kStreamType = {readBytes, skipBytes, closeNothing};

// CRC-16 as LHA computes it (polynomial 0xA001, reflected).
uint16_t crc16(uint16_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

struct Session {
  Feed feed;
  LHAInputStream* stream = nullptr;
  LHAReader* reader = nullptr;
  ~Session() {
    if (reader) lha_reader_free(reader);
    if (stream) lha_input_stream_free(stream);
  }
  bool open(ByteSource& source) {
    feed.source = &source;
    stream = lha_input_stream_new(&kStreamType, &feed);
    if (!stream) return false;
    reader = lha_reader_new(stream);
    if (!reader) return false;
    lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
    return true;
  }
};

bool knownMethod(const char* method) {
  static const char* const kMethods[] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-",
                                         "-lh6-", "-lh7-", "-lhd-", "-lz4-", "-lz5-", "-lzs-",
                                         "-pm0-", "-pm1-", "-pm2-", "-lhx-", "-lk7-"};
  for (const char* known : kMethods) {
    if (std::strcmp(method, known) == 0) return true;
  }
  return false;
}

class LzhReader : public ArchiveReader {
 public:
  explicit LzhReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  bool open(std::string& failure) {
    Session session;
    if (!session.open(*source_)) {
      failure = "cannot read the archive";
      return false;
    }
    // Where the header after the last member read starts.
    int64_t next = 0;
    while (LHAFileHeader* header = lha_reader_next_file(session.reader)) {
      ArchiveMember member;
      // Names are stored as the host wrote them: code page 437 on DOS.
      std::string path;
      if (header->path) path = header->path;
      if (header->filename) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += header->filename;
      }
      bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
      member.path = ascii || header->os_type == LHA_OS_TYPE_UNIX ? path : cp437ToUtf8(path);
      member.directory = std::strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
      member.size = static_cast<int64_t>(header->length);
      member.packedSize = static_cast<int64_t>(header->compressed_length);
      member.mtime = header->timestamp;
      if (header->extra_flags & LHA_FILE_WINDOWS_TIMESTAMPS) {
        member.mtime = static_cast<int64_t>(header->win_modification_time / 10000000) - 11644473600LL;
      }
      if (header->extra_flags & LHA_FILE_UNIX_PERMS) member.readOnly = (header->unix_perms & 0200) == 0;
      if (!member.directory) {
        member.method = header->compress_method;
        member.storedCheck = checkHex(header->crc, 4);
      }
      if (!member.directory && !knownMethod(header->compress_method)) {
        member.unreadable = std::string("compression method ") + header->compress_method + " not read here";
      }
      members_.push_back(std::move(member));
      crcs_.push_back(header->crc);
      // liblhasa reads a header and no further: its data starts here.
      next = session.feed.position + static_cast<int64_t>(header->compressed_length);
    }
    failure = session.feed.failed ? "cannot read the archive" : whyTheHeadersEnded(next);
    if (members_.empty()) {
      if (failure.empty()) failure = "no member headers (the archive is damaged)";
      return false;
    }
    return true;
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  bool streamed() const override { return true; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    Session session;
    if (index >= members_.size() || !session.open(*source_)) {
      result.failure = "cannot read the archive";
      return result;
    }
    for (size_t i = 0; i <= index; ++i) {
      if (!lha_reader_next_file(session.reader)) {
        result.failure = "member gone";
        return result;
      }
    }
    readMember(session, index, limit, result);
    return result;
  }

  void extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) override {
    Session session;
    const bool opened = session.open(*source_);
    for (size_t i = 0; i < members_.size() && i < wanted.size(); ++i) {
      // liblhasa skips what is left of the member before (its compressed
      // size is known), without decoding it.
      const bool found = opened && lha_reader_next_file(session.reader) != nullptr;
      if (!wanted[i]) continue;
      Extraction got;
      if (!found) {
        got.failure = opened ? "member gone" : "cannot read the archive";
      } else {
        readMember(session, i, limit, got);
      }
      if (!take(i, std::move(got))) return;
    }
  }

 private:
  // The current member of `session`, up to `limit` bytes; the buffer grows
  // as they are decoded.
  void readMember(Session& session, size_t index, size_t limit, Extraction& result) {
    const size_t stated = static_cast<size_t>(std::max<int64_t>(members_[index].size, 0));
    const size_t want = std::min(limit, stated);
    size_t got = 0;
    while (got < want) {
      const size_t step = std::min(want - got, kBlock);
      result.bytes.resize(got + step);
      size_t n = lha_reader_read(session.reader, result.bytes.data() + got, step);
      if (n == 0) break;
      got += n;
    }
    result.bytes.resize(got);
    if (session.feed.failed) {
      result.failure = "cannot read the archive";
    } else if (got < want) {
      result.failure = "compressed data cut short or corrupt";
    } else if (want == stated && crc16(0, result.bytes.data(), got) != crcs_[index]) {
      result.failure = "CRC mismatch";
    }
  }

  // Why liblhasa read no header at `next`, where the one after the last
  // member read starts: empty at the end of the archive, at its end mark
  // (a zero byte; what follows it is not read) or at padding of zero or
  // ^Z bytes.
  std::string whyTheHeadersEnded(int64_t next) const {
    const int64_t size = source_->size();
    if (next == size) return "";
    if (next > size) return "truncated";
    std::vector<uint8_t> head;
    if (!source_->readInto(next, 32, head) || head.empty()) return "cannot read the archive";
    if (head[0] == 0) return "";
    std::vector<uint8_t> rest;
    bool padding = true;
    for (int64_t at = next; padding && at < size; at += static_cast<int64_t>(kBlock)) {
      if (!source_->readInto(at, kBlock, rest)) return "cannot read the archive";
      padding = std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0 || b == 0x1A; });
    }
    if (padding) return "";
    if (headerRunsPastTheEnd(next, head)) return "truncated";
    if (members_.empty()) return "damaged first member header";
    return "damaged member header after member " + std::to_string(members_.size());
  }

  // Whether the header at `at` (its first bytes in `head`) states a size
  // that runs past the end of the archive, extended headers included.
  bool headerRunsPastTheEnd(int64_t at, const std::vector<uint8_t>& head) const {
    const int64_t size = source_->size();
    if (head.size() < 22) return true;
    const uint8_t level = head[20];
    int64_t end = 0;
    if (level == 0 || level == 1) {
      end = at + head[0] + 2;
    } else if (level == 2) {
      end = at + le16(&head[0]);
    } else if (level == 3) {
      if (head.size() < 28) return true;
      end = at + le32(&head[24]);
    } else {
      return false;
    }
    if (end > size) return true;
    if (level != 1) return false;
    // Level 1: extended headers follow the basic one, each giving the size
    // of the next in its last two bytes.
    std::vector<uint8_t> sizeBytes;
    if (!source_->readInto(end - 2, 2, sizeBytes) || sizeBytes.size() < 2) return true;
    for (int n = 0; n < 256; ++n) {
      const uint32_t extended = le16(sizeBytes.data());
      if (extended == 0) return false;
      if (extended < 3) return false;  // damaged rather than cut
      end += extended;
      if (end > size) return true;
      if (!source_->readInto(end - 2, 2, sizeBytes) || sizeBytes.size() < 2) return true;
    }
    return false;
  }

  std::shared_ptr<ByteSource> source_;
  std::vector<ArchiveMember> members_;
  std::vector<uint16_t> crcs_;
};

}  // namespace

std::unique_ptr<ArchiveReader> openLzh(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<LzhReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
