// Bytes an archive is read from: a file of the tree below, or a member of
// another archive held in memory. Every read names its offset, so a reader
// never depends on a position another reader left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace paksniff {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int64_t size() const = 0;
  // Copies up to `count` bytes from `offset`; the number copied (fewer at
  // the end), or -1 when the read fails.
  virtual int64_t readAt(int64_t offset, uint8_t* out, size_t count) = 0;

  // Up to `count` bytes from `offset` into `out` (resized to what was read);
  // false when the read fails.
  bool readInto(int64_t offset, size_t count, std::vector<uint8_t>& out);
};

// What the tree may hold in memory at once: decompressed members and the
// archives nested in other archives.
class MemoryBudget {
 public:
  explicit MemoryBudget(int64_t limit) : limit_(limit) {}
  bool take(int64_t bytes);
  void give(int64_t bytes) { used_ -= bytes; }
  int64_t used() const { return used_; }

 private:
  int64_t limit_;
  int64_t used_ = 0;
};

// Bytes held in memory, counted against a budget for as long as they live.
class HeldBytes {
 public:
  HeldBytes(std::vector<uint8_t> bytes, std::shared_ptr<MemoryBudget> budget)
      : bytes_(std::move(bytes)), budget_(std::move(budget)) {}
  ~HeldBytes() {
    if (budget_) budget_->give(static_cast<int64_t>(bytes_.size()));
  }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::shared_ptr<MemoryBudget> budget_;
};

// A file of the tree below, read where asked.
class FileSource : public ByteSource {
 public:
  FileSource(std::unique_ptr<File> file, int64_t size) : file_(std::move(file)), size_(size) {}
  ~FileSource() override;
  int64_t size() const override { return size_; }
  int64_t readAt(int64_t offset, uint8_t* out, size_t count) override;

 private:
  std::unique_ptr<File> file_;
  int64_t size_;
  int64_t position_ = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::shared_ptr<const HeldBytes> held) : held_(std::move(held)) {}
  int64_t size() const override { return static_cast<int64_t>(held_->bytes().size()); }
  int64_t readAt(int64_t offset, uint8_t* out, size_t count) override;

 private:
  std::shared_ptr<const HeldBytes> held_;
};

// A member's bytes as a file of the DOS drive: `held` is what could be
// decoded of it, `size` the size the listing shows. A read that reaches past
// the bytes held, when they fall short of it, marks the file unread with
// `failure`: what the caller read is not the member.
class MemoryFile : public File {
 public:
  explicit MemoryFile(std::shared_ptr<const HeldBytes> held) : held_(std::move(held)) {
    size_ = static_cast<int64_t>(held_->bytes().size());
  }
  // `stated`: what the archive says of the member (packed size, method,
  // stored check value), which the file's member state carries on.
  MemoryFile(std::shared_ptr<const HeldBytes> held, int64_t size, std::string failure,
             MemberState stated = {});
  int64_t read(void* buffer, size_t count) override;
  bool seek(int64_t offset) override;
  int64_t size() override { return size_; }
  void close() override { held_.reset(); }
  MemberState memberState() const override { return state_; }

 private:
  std::shared_ptr<const HeldBytes> held_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::string failure_;  // why the bytes held fall short of the size
  MemberState state_;
};

}  // namespace paksniff
