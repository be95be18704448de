// 7z, CAB, ISO 9660 (Joliet, Rock Ridge), tar (plain, gzip, bzip2, xz) and
// RAR through libarchive. Its readers are streams: the members are listed
// in one pass, and a member is read by a pass that stops at it.
//
// What a pass costs differs by format. A compressed tar, and the solid
// blocks of 7z, RAR and CAB, are decoded from the start to reach a member:
// such an archive is read whole in one pass (streamed). In a plain tar a
// pass starts at the member's own header, and an ISO 9660 volume passes
// the members before it by seeking; the pass of the last read goes on to
// the next member further on.
//
// gzip, bzip2 and xz are decoded here, not by libarchive's filters: a
// stream cut short gives what it holds and is told "truncated", and the
// whole stream stays within 1000 bytes of output per compressed byte.
#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/archive/archive_reader.h"
#include "platform/archive/library_decode.h"

namespace paksniff {
namespace {

constexpr size_t kBlock = 64 * 1024;
// Bytes of output at most per compressed byte, beyond a floor, before a
// pass stops as a bomb would need: per member, and for a compressed
// stream as a whole (its headers and the data passed over included).
constexpr int64_t kRatio = 1000;
constexpr int64_t kRatioFloor = int64_t{4} << 20;
constexpr const char* kRatioFailure = "compression ratio beyond 1:1000";
// How far on in a plain tar a kept pass goes on to a member rather than a
// pass from the member's own header.
constexpr int64_t kNearby = int64_t{1} << 20;

bool startsWith(const std::vector<uint8_t>& head, const char* magic, size_t length) {
  return head.size() >= length && std::memcmp(head.data(), magic, length) == 0;
}

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

enum class Packing { none, gzip, bzip2, xz };

Packing packingOf(const std::vector<uint8_t>& head) {
  if (startsWith(head, "\x1F\x8B", 2)) return Packing::gzip;
  if (startsWith(head, "BZh", 3)) return Packing::bzip2;
  if (startsWith(head, "\xFD" "7zXZ\0", 6)) return Packing::xz;
  return Packing::none;
}

// A gzip, bzip2 or xz stream decoded as libarchive reads it (members or
// streams one after another included). libarchive's own filters fail a
// stream cut short before their first 64 KiB of output; here a cut stream
// gives all it holds, then its end, and the cut is told.
class Unpacker {
 public:
  Unpacker(Packing packing, ByteSource& source) : packing_(packing), source_(source) { start(); }
  ~Unpacker() { stop(); }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Up to `room` bytes of output; 0 at the end of the stream (or of what
  // there is of it: `cut`), -1 when the data is corrupt or unreadable.
  int64_t read(uint8_t* out, size_t room) {
    size_t produced = 0;
    while (produced < room && !ended_) {
      if (pending() == 0 && !inputEnded_ && !pull()) return -1;
      const size_t before = pending();
      size_t made = 0;
      const int rc = step(out + produced, room - produced, made);
      produced += made;
      if (rc < 0) {
        corrupt = true;
        return -1;
      }
      if (rc > 0) {
        // The end of one stream: another may follow.
        if (!nextStream()) ended_ = true;
        continue;
      }
      if (made == 0 && pending() == before && inputEnded_) {
        cut = true;
        ended_ = true;
      }
    }
    output += static_cast<int64_t>(produced);
    return static_cast<int64_t>(produced);
  }

  int64_t output = 0;  // bytes given out
  int64_t input = 0;   // compressed bytes read from the source
  bool cut = false;
  bool corrupt = false;
  bool failed = false;  // a read of the source failed

 private:
  void start() {
    if (packing_ == Packing::gzip) {
      zlib_ = z_stream{};
      ready_ = inflateInit2(&zlib_, 16 + MAX_WBITS) == Z_OK;
    } else if (packing_ == Packing::bzip2) {
      bzip_ = bz_stream{};
      ready_ = BZ2_bzDecompressInit(&bzip_, 0, 0) == BZ_OK;
    } else {
      xz_ = LZMA_STREAM_INIT;
      ready_ = lzma_stream_decoder(&xz_, kLibraryDecoderMemory, LZMA_CONCATENATED) == LZMA_OK;
    }
  }
  void stop() {
    if (!ready_) return;
    if (packing_ == Packing::gzip) inflateEnd(&zlib_);
    if (packing_ == Packing::bzip2) BZ2_bzDecompressEnd(&bzip_);
    if (packing_ == Packing::xz) lzma_end(&xz_);
    ready_ = false;
  }

  size_t pending() const { return block_.size() - used_; }

  bool pull() {
    if (!source_.readInto(input, kBlock, block_)) {
      failed = true;
      return false;
    }
    used_ = 0;
    input += static_cast<int64_t>(block_.size());
    inputEnded_ = block_.empty();
    return true;
  }

  // One call of the decoder: 1 at the end of a stream, -1 on an error.
  int step(uint8_t* out, size_t room, size_t& made) {
    if (!ready_) return -1;
    room = std::min<size_t>(room, 1u << 30);
    const uint8_t* in = block_.data() + used_;
    const size_t inLength = pending();
    size_t taken = 0;
    int result = 0;
    if (packing_ == Packing::gzip) {
      zlib_.next_in = const_cast<Bytef*>(in);
      zlib_.avail_in = static_cast<uInt>(inLength);
      zlib_.next_out = out;
      zlib_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zlib_, Z_NO_FLUSH);
      taken = inLength - zlib_.avail_in;
      made = room - zlib_.avail_out;
      result = rc == Z_STREAM_END ? 1 : (rc == Z_OK || rc == Z_BUF_ERROR) ? 0 : -1;
    } else if (packing_ == Packing::bzip2) {
      bzip_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
      bzip_.avail_in = static_cast<unsigned>(inLength);
      bzip_.next_out = reinterpret_cast<char*>(out);
      bzip_.avail_out = static_cast<unsigned>(room);
      const int rc = BZ2_bzDecompress(&bzip_);
      taken = inLength - bzip_.avail_in;
      made = room - bzip_.avail_out;
      result = rc == BZ_STREAM_END ? 1 : rc == BZ_OK ? 0 : -1;
    } else {
      xz_.next_in = in;
      xz_.avail_in = inLength;
      xz_.next_out = out;
      xz_.avail_out = room;
      const lzma_ret rc = lzma_code(&xz_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
      taken = inLength - xz_.avail_in;
      made = room - xz_.avail_out;
      // The input spent without the stream's end: cut (told by the caller).
      result = rc == LZMA_STREAM_END ? 1 : (rc == LZMA_OK || rc == LZMA_BUF_ERROR) ? 0 : -1;
    }
    used_ += taken;
    return result;
  }

  // After the end of a gzip member or bzip2 stream, another of the same
  // kind right after it goes on; anything else is not read.
  bool nextStream() {
    if (packing_ == Packing::xz) return false;
    if (pending() < 3 && !inputEnded_) {
      std::vector<uint8_t> rest(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end());
      if (!pull()) return false;
      rest.insert(rest.end(), block_.begin(), block_.end());
      block_ = std::move(rest);
    }
    std::vector<uint8_t> head(block_.begin() + static_cast<std::ptrdiff_t>(used_),
                              block_.begin() + static_cast<std::ptrdiff_t>(std::min(block_.size(), used_ + 3)));
    if (packingOf(head) != packing_) return false;
    stop();
    start();
    return ready_;
  }

  Packing packing_;
  ByteSource& source_;
  std::vector<uint8_t> block_;
  size_t used_ = 0;
  bool inputEnded_ = false;
  bool ended_ = false;
  bool ready_ = false;
  z_stream zlib_{};
  bz_stream bzip_{};
  lzma_stream xz_ = LZMA_STREAM_INIT;
};

struct Feed {
  ByteSource* source = nullptr;
  std::unique_ptr<Unpacker> unpacker;  // for a compressed stream
  int64_t base = 0;      // where in the source the pass starts
  int64_t position = 0;  // from `base`
  int64_t delivered = 0;  // bytes read from the source
  std::vector<uint8_t> block;
  bool failed = false;  // a read of the source failed
  bool atEnd = false;   // the last read was asked for past the end
  std::string failure;  // why a read of a compressed stream was refused
  int64_t size() const { return std::max<int64_t>(source->size() - base, 0); }
};

la_ssize_t readBlock(struct archive*, void* data, const void** buffer) {
  Feed& feed = *static_cast<Feed*>(data);
  feed.block.resize(kBlock);
  *buffer = feed.block.data();
  if (Unpacker* unpacker = feed.unpacker.get()) {
    if (!feed.failure.empty()) return -1;
    int64_t n = unpacker->read(feed.block.data(), kBlock);
    feed.delivered = unpacker->input;
    feed.failed = unpacker->failed;
    if (n < 0) {
      feed.failure = unpacker->failed ? "cannot read the archive" : "compressed data corrupt";
      return -1;
    }
    // The whole stream, its headers and the data passed over included,
    // stays within the ratio.
    if (unpacker->output > kRatio * unpacker->input + kRatioFloor) {
      feed.failure = kRatioFailure;
      return -1;
    }
    feed.atEnd = n == 0 && unpacker->cut;
    return static_cast<la_ssize_t>(n);
  }
  int64_t n = feed.source->readAt(feed.base + feed.position, feed.block.data(), kBlock);
  if (n < 0) {
    feed.failed = true;
    return -1;
  }
  feed.atEnd = n == 0;
  feed.position += n;
  feed.delivered += n;
  return static_cast<la_ssize_t>(n);
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  Feed& feed = *static_cast<Feed*>(data);
  int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? feed.position : feed.size();
  int64_t target = from + offset;
  if (target < 0) return ARCHIVE_FATAL;
  feed.position = std::min(target, feed.size());
  return feed.position;
}

la_int64_t skipBy(struct archive*, void* data, la_int64_t request) {
  Feed& feed = *static_cast<Feed*>(data);
  int64_t left = feed.size() - feed.position;
  int64_t step = std::clamp<int64_t>(request, 0, std::max<int64_t>(left, 0));
  feed.position += step;
  return step;
}

struct Session {
  Feed feed;
  struct archive* handle = nullptr;
  bool compressed = false;  // decoded here from gzip, bzip2 or xz
  std::string failure;      // why the pass ended
  ~Session() {
    if (handle) archive_read_free(handle);
  }
  bool open(ByteSource& source, Packing packing, int64_t base) {
    feed.source = &source;
    feed.base = base;
    handle = archive_read_new();
    if (!handle) return false;
    archive_read_support_format_7zip(handle);
    archive_read_support_format_cab(handle);
    archive_read_support_format_iso9660(handle);
    archive_read_support_format_tar(handle);
    archive_read_support_format_gnutar(handle);
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    archive_read_set_read_callback(handle, readBlock);
    archive_read_set_callback_data(handle, &feed);
    if (packing != Packing::none) {
      // A stream: libarchive passes over data by reading it.
      compressed = true;
      feed.unpacker = std::make_unique<Unpacker>(packing, source);
    } else {
      archive_read_set_seek_callback(handle, seekTo);
      archive_read_set_skip_callback(handle, skipBy);
    }
    return archive_read_open1(handle) == ARCHIVE_OK;
  }
  // Why the pass failed, in one line, told once: libarchive is not asked
  // again after a fatal error.
  const std::string& fail() {
    if (failure.empty()) failure = describe();
    return failure;
  }
  std::string describe() const {
    if (!feed.failure.empty()) return feed.failure;
    if (feed.failed) return "cannot read the archive";
    // A stream that ends while libarchive still needs bytes is cut short.
    if (feed.atEnd) return "truncated";
    return libraryError();
  }
  std::string libraryError() const {
    const char* text = handle ? archive_error_string(handle) : nullptr;
    if (!text || !*text) return "not an archive libarchive reads";
    std::string line = text;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
  }
};

class LibarchiveReader : public ArchiveReader {
 public:
  explicit LibarchiveReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  bool open(std::string& failure) {
    std::vector<uint8_t> head;
    source_->readInto(0, 6, head);
    packing_ = packingOf(head);
    std::string why;
    std::unique_ptr<Session> session = begin(0, &why);
    if (!session) {
      failure = sevenZipCut() ? "truncated" : why;
      return false;
    }
    for (;;) {
      struct archive_entry* entry = nullptr;
      int rc = archive_read_next_header(session->handle, &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        failure = session->fail();
        break;
      }
      if (members_.empty()) learnKind(*session);
      ArchiveMember member;
      const char* path = archive_entry_pathname_utf8(entry);
      if (!path) path = archive_entry_pathname(entry);
      member.path = path ? path : "";
      mode_t type = archive_entry_filetype(entry);
      member.directory = type == AE_IFDIR;
      if (!member.directory && type != AE_IFREG) member.unreadable = "not a regular file";
      member.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
      member.mtime = archive_entry_mtime(entry);
      member.readOnly = (archive_entry_perm(entry) & 0200) == 0;
      if (archive_entry_is_encrypted(entry)) member.unreadable = "encrypted";
      members_.push_back(std::move(member));
      headerAt_.push_back(archive_read_header_position(session->handle));
    }
    if (!failure.empty() && sevenZipCut()) failure = "truncated";
    return !members_.empty() || failure.empty();
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  bool streamed() const override { return streamed_; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    if (index >= members_.size()) {
      result.failure = "member gone";
      return result;
    }
    // The member whose header the pass has read last.
    size_t at = index;
    std::unique_ptr<Session> session;
    // The pass the last read left goes on forward; in a plain tar, only to
    // a member near it (the headers between are read).
    const bool onward = cursor_ && cursorAt_ < index &&
                        (!plainTar_ || headerAt_[index] - headerAt_[cursorAt_] < kNearby);
    if (onward) {
      session = std::move(cursor_);
      at = cursorAt_;
    } else if (plainTar_) {
      session = atOwnHeader(index);
    }
    if (!session) {
      session = begin(0, nullptr);
      if (!session) {
        result.failure = "cannot read the archive";
        return result;
      }
      if (!nextHeader(*session)) {
        result.failure = session->failure;
        return result;
      }
      at = 0;
    }
    for (size_t i = at; i < index; ++i) {
      if (!passOver(*session, i) || !nextHeader(*session)) {
        result.failure = session->failure;
        return result;
      }
    }
    readMember(*session, index, limit, result);
    // A plain tar and an ISO 9660 volume pass their members by seeking: the
    // pass is kept for the next read, which the walk mostly asks further
    // on. A stream's decoder state is not kept (an xz dictionary may take
    // 64 MiB).
    if (!streamed_ && session->failure.empty()) {
      cursor_ = std::move(session);
      cursorAt_ = index;
    }
    return result;
  }

  void extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) override {
    if (!streamed_) {
      ArchiveReader::extractAll(wanted, limit, take);
      return;
    }
    std::unique_ptr<Session> session = begin(0, nullptr);
    std::string broken = session ? "" : "cannot read the archive";
    for (size_t i = 0; i < members_.size() && i < wanted.size(); ++i) {
      if (broken.empty() && !nextHeader(*session)) broken = session->failure;
      // Past a failure every member wanted fails as its own pass would.
      if (!broken.empty()) {
        if (!wanted[i]) continue;
        Extraction got;
        got.failure = broken;
        if (!take(i, std::move(got))) return;
        continue;
      }
      if (wanted[i]) {
        Extraction got;
        readMember(*session, i, limit, got);
        if (!take(i, std::move(got))) return;
      }
      if (!passOver(*session, i)) broken = session->failure;
    }
  }

 private:
  // A pass from `base`; nullptr, with libarchive's reason in `why`, when
  // libarchive takes no format there.
  std::unique_ptr<Session> begin(int64_t base, std::string* why) {
    auto session = std::make_unique<Session>();
    if (!session->open(*source_, base == 0 ? packing_ : Packing::none, base)) {
      if (why) *why = session->feed.failed ? "cannot read the archive" : session->libraryError();
      return nullptr;
    }
    return session;
  }

  // The next header of a pass; false with the pass's failure when there is
  // none ("member gone" at the end: the archive changed since its listing).
  bool nextHeader(Session& session) {
    if (!session.failure.empty()) return false;
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(session.handle, &entry);
    if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return true;
    if (rc == ARCHIVE_EOF) {
      session.failure = "member gone";
    } else {
      session.fail();
    }
    return false;
  }

  // What the first header says of the archive: whether its members are
  // read in one pass, and whether it is a plain tar.
  std::string formatName() const override { return formatName_; }

  void learnKind(const Session& session) {
    const int format = archive_format(session.handle) & ARCHIVE_FORMAT_BASE_MASK;
    plainTar_ = !session.compressed && format == ARCHIVE_FORMAT_TAR;
    switch (format) {
      case ARCHIVE_FORMAT_7ZIP: formatName_ = "7z"; break;
      case ARCHIVE_FORMAT_CAB: formatName_ = "CAB"; break;
      case ARCHIVE_FORMAT_ISO9660: formatName_ = "ISO 9660"; break;
      case ARCHIVE_FORMAT_RAR: case ARCHIVE_FORMAT_RAR_V5: formatName_ = "RAR"; break;
      case ARCHIVE_FORMAT_TAR: formatName_ = session.compressed ? "compressed tar" : "tar"; break;
      default: formatName_ = "libarchive"; break;
    }
    streamed_ = session.compressed || format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR ||
                format == ARCHIVE_FORMAT_RAR_V5 || format == ARCHIVE_FORMAT_CAB;
  }

  // A pass over a plain tar from member `index`'s own header (extended
  // headers included); nullptr when the header there is not that member's.
  std::unique_ptr<Session> atOwnHeader(size_t index) {
    if (index >= headerAt_.size() || headerAt_[index] < 0) return nullptr;
    std::unique_ptr<Session> session = begin(headerAt_[index], nullptr);
    if (!session) return nullptr;
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(session->handle, &entry);
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return nullptr;
    const char* path = archive_entry_pathname_utf8(entry);
    if (!path) path = archive_entry_pathname(entry);
    if (members_[index].path != (path ? path : "")) return nullptr;
    return session;
  }

  // Ends the current member `index` of a pass, whatever of it was read.
  // libarchive passes over the rest: in a compressed stream by decoding it
  // (within the ratio, which the feed keeps); in a solid block too, unless
  // the member states more than the ratio allows for the whole archive.
  bool passOver(Session& session, size_t index) {
    if (!session.failure.empty()) return false;
    if (streamed_ && !session.compressed &&
        members_[index].size > kRatio * source_->size() + kRatioFloor) {
      session.failure = kRatioFailure;
      return false;
    }
    return true;
  }

  // The current member of `session`, up to `limit` bytes; the buffer grows
  // as they arrive. Read whole, the member is read to its end, where
  // libarchive compares its check value.
  void readMember(Session& session, size_t index, size_t limit, Extraction& result) {
    const size_t stated = static_cast<size_t>(std::max<int64_t>(members_[index].size, 0));
    const size_t want = std::min(limit, stated);
    const int64_t startRead = session.feed.delivered;
    size_t got = 0;
    while (got < want) {
      const size_t step = std::min(want - got, kBlock);
      result.bytes.resize(got + step);
      la_ssize_t n = archive_read_data(session.handle, result.bytes.data() + got, step);
      if (n < 0) {
        result.failure = readFailure(session, n);
        break;
      }
      if (n == 0) {
        result.failure = "data shorter than its stated size";
        break;
      }
      got += static_cast<size_t>(n);
      const int64_t consumed = session.feed.delivered - startRead;
      if (static_cast<int64_t>(got) > kRatio * std::max<int64_t>(consumed, kBlock)) {
        result.failure = kRatioFailure;
        break;
      }
    }
    result.bytes.resize(got);
    if (result.failure.empty() && want == stated) {
      uint8_t probe[1];
      la_ssize_t n = archive_read_data(session.handle, probe, sizeof probe);
      if (n < 0) result.failure = readFailure(session, n);
    }
  }

  // The failure of a read of member data; after a fatal one the pass ends.
  static std::string readFailure(Session& session, la_ssize_t rc) {
    if (rc <= ARCHIVE_FATAL) return session.fail();
    return session.describe();
  }

  // Whether the bytes are a 7z whose start header puts its end header
  // past the end of the file.
  bool sevenZipCut() const {
    std::vector<uint8_t> head;
    if (!source_->readInto(0, 32, head) || !startsWith(head, "7z\xBC\xAF\x27\x1C", 6)) return false;
    if (head.size() < 32) return true;
    const uint64_t offset = le64(&head[12]), length = le64(&head[20]);
    const uint64_t size = static_cast<uint64_t>(source_->size());
    return offset > size || length > size || 32 + offset + length > size;
  }

  std::shared_ptr<ByteSource> source_;
  std::vector<ArchiveMember> members_;
  std::vector<int64_t> headerAt_;  // where each member's headers start, in the stream
  Packing packing_ = Packing::none;
  std::unique_ptr<Session> cursor_;  // a pass left at member cursorAt_
  size_t cursorAt_ = 0;
  bool streamed_ = false;
  bool plainTar_ = false;
  std::string formatName_ = "libarchive";
};

}  // namespace

std::unique_ptr<ArchiveReader> openLibarchive(std::shared_ptr<ByteSource> source,
                                              std::string& failure) {
  auto reader = std::make_unique<LibarchiveReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
