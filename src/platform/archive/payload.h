// The archive a self-extractor carries after its program: a ZIP (PKSFX and
// the like, whose directory tells where it starts), or an LZH or ARJ
// archive right after the program's load image.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/archive/archive_format.h"
#include "platform/archive/byte_source.h"

namespace paksniff {

struct Payload {
  const ArchiveFormat* format = nullptr;  // nullptr: none
  int64_t offset = 0;                     // where the reader's bytes start
  // Where a payload surely stands (right after the image, or a ZIP whose
  // directory says so): one that then cannot be read is a damaged payload,
  // not bytes of the program that look like an archive.
  bool sure = false;
};

// The payload of the DOS program in `source` (it begins "MZ"), if it has one.
Payload findPayload(ByteSource& source);

// The bytes of `source` from `offset` on, as a source of their own.
class OffsetSource : public ByteSource {
 public:
  OffsetSource(std::shared_ptr<ByteSource> source, int64_t offset)
      : source_(std::move(source)), offset_(offset) {}
  int64_t size() const override { return std::max<int64_t>(source_->size() - offset_, 0); }
  int64_t readAt(int64_t offset, uint8_t* out, size_t count) override {
    if (offset < 0) return -1;
    return source_->readAt(offset_ + offset, out, count);
  }

 private:
  std::shared_ptr<ByteSource> source_;
  int64_t offset_;
};

}  // namespace paksniff
