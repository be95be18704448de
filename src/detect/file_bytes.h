// The bytes of a file under examination, as the probes see them: the header
// block, the window at the file's end that the EXEPACK search read, and the
// few further pieces gathered for the probes. Every access is checked: an
// offset taken from the file either lies in what was read or gives nothing.
// Nothing here reads a file (see gather.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "detect/header_block.h"

namespace paksniff {

// Whether file offsets [offset, offset + count) all lie in the block's file bytes.
bool blockHolds(const HeaderBlock& block, int64_t offset, size_t count);

// Little-endian fields at a file offset; only for offsets blockHolds accepts.
uint16_t blockWord(const HeaderBlock& block, size_t offset);
int32_t blockLong(const HeaderBlock& block, size_t offset);

// File bytes [start, start + length) read in one piece. `reachesEnd` says
// the read stopped at the end of the file, so nothing lies beyond it.
struct ByteSpan {
  const uint8_t* data = nullptr;
  int64_t start = 0;
  size_t length = 0;
  bool reachesEnd = false;
};

// A buffer of the EXEPACK search's, kept for the next file of its thread
// when it goes (one of the usual size at most), rather than freed.
struct KeptWindowBuffer {
  size_t capacity = 0;
  void operator()(uint8_t* bytes) const;
};
using WindowBuffer = std::unique_ptr<uint8_t[], KeptWindowBuffer>;

// The end of a file as the EXEPACK search read it: its last 64 KiB (the
// whole file when smaller), and whether it holds the EXEPACK trailer. The
// span's bytes are the buffer's, or the file's own when it lent them (they
// then live as long as the file stays open).
struct ExepackWindow {
  WindowBuffer buffer;
  ByteSpan span;
  bool trailerFound = false;
};

// A piece read for one probe: `count` bytes asked for at `start`.
struct GatheredPiece {
  int64_t start = 0;
  std::vector<uint8_t> bytes;  // what the file gave there, read into the piece
  // Or, when `lent` is set, the `lentLength` bytes the file lent there
  // (valid while it stays open).
  const uint8_t* lent = nullptr;
  size_t lentLength = 0;
  bool reachesEnd = false;     // fewer than asked: the file ends there
  bool failed = false;         // the read failed: it answers its own offset only, with nothing

  const uint8_t* data() const { return lent != nullptr ? lent : bytes.data(); }
  size_t length() const { return lent != nullptr ? lentLength : bytes.size(); }
};

class FileBytes {
 public:
  explicit FileBytes(const HeaderBlock& block) : block_(block) {}

  const HeaderBlock& block() const { return block_; }
  const ExepackWindow& window() const { return window_; }

  // Copies up to `count` bytes at file offset `offset` into `out` and
  // returns how many the file has there, as far as what was read tells;
  // 0 for a negative offset or one nothing read covers.
  size_t copy(int64_t offset, uint8_t* out, size_t count) const;
  // Whether what was read answers copy(offset, count) without a new read.
  bool answers(int64_t offset, size_t count) const;

  void setWindow(ExepackWindow window) { window_ = std::move(window); }
  void addPiece(GatheredPiece piece) { pieces_.push_back(std::move(piece)); }

 private:
  const HeaderBlock& block_;
  ExepackWindow window_;
  std::vector<GatheredPiece> pieces_;
};

}  // namespace paksniff
