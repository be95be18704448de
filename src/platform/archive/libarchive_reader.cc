// 7z, CAB, ISO 9660 (Joliet, Rock Ridge), tar (plain, gzip, bzip2, xz) and
// RAR through libarchive. Its readers are streams: the members are listed
// in one pass, and a member is read by a pass that stops at it.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "platform/archive/archive_reader.h"

namespace paksniff {
namespace {

constexpr size_t kBlock = 64 * 1024;
// Compressed bytes at most per byte of output before a run stops as a
// zip bomb would need.
constexpr int64_t kRatio = 1000;

struct Feed {
  ByteSource* source = nullptr;
  int64_t position = 0;
  std::vector<uint8_t> block;
  bool failed = false;
};

la_ssize_t readBlock(struct archive*, void* data, const void** buffer) {
  Feed& feed = *static_cast<Feed*>(data);
  feed.block.resize(kBlock);
  int64_t n = feed.source->readAt(feed.position, feed.block.data(), kBlock);
  if (n < 0) {
    feed.failed = true;
    return -1;
  }
  feed.position += n;
  *buffer = feed.block.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t seekTo(struct archive*, void* data, la_int64_t offset, int whence) {
  Feed& feed = *static_cast<Feed*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? feed.position : feed.source->size();
  int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  feed.position = std::min(target, feed.source->size());
  return feed.position;
}

la_int64_t skipBy(struct archive*, void* data, la_int64_t request) {
  Feed& feed = *static_cast<Feed*>(data);
  int64_t left = feed.source->size() - feed.position;
  int64_t step = std::clamp<int64_t>(request, 0, std::max<int64_t>(left, 0));
  feed.position += step;
  return step;
}

struct Session {
  Feed feed;
  struct archive* handle = nullptr;
  ~Session() {
    if (handle) archive_read_free(handle);
  }
  bool open(ByteSource& source) {
    feed.source = &source;
    handle = archive_read_new();
    if (!handle) return false;
    archive_read_support_filter_gzip(handle);
    archive_read_support_filter_bzip2(handle);
    archive_read_support_filter_xz(handle);
    archive_read_support_format_7zip(handle);
    archive_read_support_format_cab(handle);
    archive_read_support_format_iso9660(handle);
    archive_read_support_format_tar(handle);
    archive_read_support_format_gnutar(handle);
    archive_read_support_format_rar(handle);
    archive_read_support_format_rar5(handle);
    archive_read_set_read_callback(handle, readBlock);
    archive_read_set_seek_callback(handle, seekTo);
    archive_read_set_skip_callback(handle, skipBy);
    archive_read_set_callback_data(handle, &feed);
    return archive_read_open1(handle) == ARCHIVE_OK;
  }
  std::string error() const {
    const char* text = handle ? archive_error_string(handle) : nullptr;
    return text ? text : "not an archive libarchive reads";
  }
};

class LibarchiveReader : public ArchiveReader {
 public:
  explicit LibarchiveReader(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  bool open(std::string& failure) {
    Session session;
    if (!session.open(*source_)) {
      failure = session.error();
      return false;
    }
    for (;;) {
      struct archive_entry* entry = nullptr;
      int rc = archive_read_next_header(session.handle, &entry);
      if (rc == ARCHIVE_EOF) break;
      if (rc < ARCHIVE_WARN) {
        failure = session.error();
        return !members_.empty();
      }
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
    }
    return true;
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  Extraction extract(size_t index, size_t limit) override {
    Extraction result;
    Session session;
    if (!session.open(*source_)) {
      result.failure = session.error();
      return result;
    }
    struct archive_entry* entry = nullptr;
    for (size_t i = 0; i <= index; ++i) {
      int rc = archive_read_next_header(session.handle, &entry);
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
        result.failure = rc == ARCHIVE_EOF ? "member gone" : session.error();
        return result;
      }
    }
    const size_t want = std::min<size_t>(limit, static_cast<size_t>(std::max<int64_t>(members_[index].size, 0)));
    const int64_t startRead = session.feed.position;
    result.bytes.resize(want);
    size_t got = 0;
    while (got < want) {
      la_ssize_t n = archive_read_data(session.handle, result.bytes.data() + got,
                                       std::min(want - got, kBlock));
      if (n < 0) {
        result.failure = session.error();
        break;
      }
      if (n == 0) {
        result.failure = "data shorter than its stated size";
        break;
      }
      got += static_cast<size_t>(n);
      int64_t consumed = session.feed.position - startRead;
      if (static_cast<int64_t>(got) > kRatio * std::max<int64_t>(consumed, kBlock)) {
        result.failure = "compression ratio beyond 1:1000";
        break;
      }
    }
    result.bytes.resize(got);
    return result;
  }

 private:
  std::shared_ptr<ByteSource> source_;
  std::vector<ArchiveMember> members_;
};

}  // namespace

std::unique_ptr<ArchiveReader> openLibarchive(std::shared_ptr<ByteSource> source,
                                              std::string& failure) {
  auto reader = std::make_unique<LibarchiveReader>(std::move(source));
  if (!reader->open(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
