// LZH/LHA through liblhasa, which decodes every method of LHarc and LHA
// (-lh0- to -lh7-, -lz4-, -lz5-, -lzs-, -pm?-). Its reader is a stream: a
// member is read by a pass that stops at it. The CRC-16 of each member is
// checked here.
extern "C" {
#include <lhasa.h>
}

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "platform/host_text.h"

namespace paksniff {
namespace {

struct Feed {
  ByteSource* source = nullptr;
  int64_t position = 0;
};

int readBytes(void* handle, void* buffer, size_t length) {
  Feed& feed = *static_cast<Feed*>(handle);
  length = std::min<size_t>(length, 1 << 20);
  int64_t n = feed.source->readAt(feed.position, static_cast<uint8_t*>(buffer), length);
  if (n < 0) return -1;
  feed.position += n;
  return static_cast<int>(n);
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
      if (!member.directory && !knownMethod(header->compress_method)) {
        member.unreadable = std::string("compression method ") + header->compress_method + " not read here";
      }
      members_.push_back(std::move(member));
      crcs_.push_back(header->crc);
    }
    if (members_.empty()) {
      failure = "no member headers (the archive is damaged)";
      return false;
    }
    return true;
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    Session session;
    if (!session.open(*source_)) {
      result.failure = "cannot read the archive";
      return result;
    }
    LHAFileHeader* header = nullptr;
    for (size_t i = 0; i <= index; ++i) {
      header = lha_reader_next_file(session.reader);
      if (!header) {
        result.failure = "member gone";
        return result;
      }
    }
    const size_t stated = static_cast<size_t>(std::max<int64_t>(members_[index].size, 0));
    const size_t want = std::min(limit, stated);
    result.bytes.resize(want);
    size_t got = 0;
    while (got < want) {
      size_t n = lha_reader_read(session.reader, result.bytes.data() + got, want - got);
      if (n == 0) break;
      got += n;
    }
    result.bytes.resize(got);
    if (got < want) {
      result.failure = "compressed data cut short or corrupt";
    } else if (want == stated && crc16(0, result.bytes.data(), got) != crcs_[index]) {
      result.failure = "CRC mismatch";
    }
    return result;
  }

 private:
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
