/*
 * Serves bytes by offset from an open file or from memory, and presents a decoded member as a
 * seekable file. readInto repeats the virtual readAt until it has enough or the source ends.
 * Memory sources and files share one HeldBytes, whose destructor gives its size back to the budget
 * but whose constructor takes nothing, so a matching take must come first.
 */
#include "platform/archive/byte_source.h"

#include <algorithm>
#include <cstring>

namespace paksniff {

bool ByteSource::readInto(int64_t offset, size_t count, std::vector<uint8_t>& out) {
  // A count is often a size an archive states: no more is held than the
  // source has from `offset`.
  const int64_t there = offset >= 0 ? std::max<int64_t>(size() - offset, 0) : 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(there)));
  out.resize(count);
  size_t got = 0;
  while (got < count) {
    // readAt may return fewer bytes than asked, so one call does not prove the end; only 0 does.
    int64_t n = readAt(offset + static_cast<int64_t>(got), out.data() + got, count - got);
    if (n < 0) {
      out.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}

bool MemoryBudget::take(int64_t bytes) {
  // Subtracting from the limit keeps a huge `bytes` from overflowing a sum; a refusal leaves used_
  // unchanged.
  if (bytes < 0 || bytes > limit_ - used_) return false;
  used_ += bytes;
  return true;
}

FileSource::~FileSource() {
  try {
    if (file_) file_->close();
  } catch (const ProcessExit&) {
    // A failed close of a file only read loses nothing.
  }
}

int64_t FileSource::readAt(int64_t offset, uint8_t* out, size_t count) {
  if (offset < 0) return -1;
  if (offset >= size_ || count == 0) return 0;
  count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
  // position_ mirrors the file's own position, so consecutive reads need no seek.
  if (offset != position_) {
    if (!file_->seek(offset)) return -1;
    position_ = offset;
  }
  int64_t n = file_->read(out, count);
  if (n < 0) return -1;
  position_ += n;
  return n;
}

int64_t MemorySource::readAt(int64_t offset, uint8_t* out, size_t count) {
  std::span<const uint8_t> bytes = held_->bytes();
  if (offset < 0) return -1;
  if (static_cast<uint64_t>(offset) >= bytes.size()) return 0;
  size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
  std::memcpy(out, bytes.data() + offset, n);
  return static_cast<int64_t>(n);
}

MemoryFile::MemoryFile(std::shared_ptr<const HeldBytes> held, int64_t size, std::string failure,
                       MemberState stated)
    : held_(std::move(held)), size_(std::max<int64_t>(size, 0)), state_(std::move(stated)) {
  state_.member = true;
  const int64_t had = static_cast<int64_t>(held_->bytes().size());
  // With 100 bytes held for a stated 100, a failure goes to state_.check; with 60 held, it waits
  // in failure_ until a read reaches past them.
  if (had >= size_) {
    // Every byte is there: a failure left is one of the check value.
    size_ = had;
    state_.check = std::move(failure);
    if (!state_.storedCheck.empty()) state_.checkMatched = state_.check.empty();
  } else {
    failure_ = failure.empty() ? "member cut short" : std::move(failure);
  }
}

int64_t MemoryFile::read(void* buffer, size_t count) {
  if (!held_) return -1;
  std::span<const uint8_t> bytes = held_->bytes();
  // With 60 of 100 bytes held, reading 20 at 50 marks the file unread and still returns 10.
  if (count > 0 && position_ < size_ &&
      static_cast<uint64_t>(position_) + count > bytes.size() && !failure_.empty()) {
    state_.unread = failure_;
  }
  if (static_cast<uint64_t>(position_) >= bytes.size()) return 0;
  size_t n = std::min(count, bytes.size() - static_cast<size_t>(position_));
  std::memcpy(buffer, bytes.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

// An offset past the end is accepted; the next read there returns 0.
bool MemoryFile::seek(int64_t offset) {
  if (offset < 0) return false;
  position_ = offset;
  return true;
}

}  // namespace paksniff
