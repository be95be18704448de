#include "detect/gather.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "detect/deep_marks.h"
#include "detect/entry_code.h"
#include "detect/probes.h"

namespace paksniff {

namespace {

// The search covers the file from the start of its last 64 KiB to its end.
constexpr int64_t kWindowBytes = 65536;
// The smallest buffer; a file that grew is searched on in steps of about this.
constexpr size_t kMinimumBuffer = 16384;

// The usual window buffer: a file of 64 KiB or more. A thread keeps one such
// buffer between the files it classifies (the window is read for almost
// every unpacked EXE, and a buffer of this size freed each time has the
// heap give its pages back and take them again).
constexpr size_t kUsualCapacity = static_cast<size_t>(kWindowBytes) + 1;

struct SpareBuffer {
  uint8_t* bytes = nullptr;
  ~SpareBuffer() { delete[] bytes; }
};
thread_local SpareBuffer spare;

WindowBuffer buffer(size_t capacity) {
  if (capacity <= kUsualCapacity && spare.bytes != nullptr) {
    return WindowBuffer(std::exchange(spare.bytes, nullptr), KeptWindowBuffer{kUsualCapacity});
  }
  const size_t allocated = std::max(capacity, kUsualCapacity);
  try {
    return WindowBuffer(new uint8_t[allocated], KeptWindowBuffer{allocated});
  } catch (const std::bad_alloc&) {
    runtimeStop(kExitOutOfMemory, "out of memory");
  }
}

// `count` bytes at `offset`, unless what was read holds them already; lent
// by the file where it holds them.
void gather(File& file, FileBytes& bytes, int64_t offset, size_t count) {
  if (bytes.answers(offset, count)) return;
  GatheredPiece piece;
  piece.start = offset;
  if (!file.seek(offset)) {
    piece.failed = true;
    bytes.addPiece(std::move(piece));
    return;
  }
  if (std::optional<File::Lent> lent = file.lend(count)) {
    if (lent->length == 0) {
      piece.failed = true;
    } else {
      piece.lent = lent->data;
      piece.lentLength = lent->length;
      piece.reachesEnd = lent->length < count;
    }
    bytes.addPiece(std::move(piece));
    return;
  }
  piece.bytes.resize(count);
  int64_t delivered = file.read(piece.bytes.data(), count);
  if (delivered <= 0) {
    // Nothing there (the end, or a failure): the piece answers its offset alone.
    piece.bytes.clear();
    piece.failed = true;
  } else {
    piece.bytes.resize(std::min(static_cast<size_t>(delivered), count));
    piece.reachesEnd = piece.bytes.size() < count;
  }
  bytes.addPiece(std::move(piece));
}

}  // namespace

void KeptWindowBuffer::operator()(uint8_t* bytes) const {
  if (capacity == kUsualCapacity && spare.bytes == nullptr) {
    spare.bytes = bytes;
  } else {
    delete[] bytes;
  }
}

bool readHeaderBlock(File& file, HeaderBlock& block) {
  block.fileSize = file.size();
  block.length = block.fileSize < static_cast<int64_t>(HeaderBlock::kMaxFileBytes)
                     ? static_cast<size_t>(block.fileSize < 0 ? 0 : block.fileSize)
                     : HeaderBlock::kMaxFileBytes;
  if (block.length > 0) {
    int64_t delivered = file.read(block.bytes.data() + 1, block.length);
    if (delivered != static_cast<int64_t>(block.length)) return false;
  }
  block.bytes[0] = ' ';
  return true;
}

// Any occurrence of the trailer lies wholly in the window, so one read of the
// window and one search over it find what reading it in overlapping chunks
// finds. The read asks for one byte more than the size promises: when that
// byte arrives the file has grown, and the search goes on, in reads that
// overlap by the trailer's length less one, until the end is reached.
// The window's first read: from the start of the last 64 KiB (or the file's
// start) to one byte past its size, and at least kMinimumBuffer bytes.
ReadRange windowRead(int64_t fileSize) {
  int64_t size = fileSize > 0 ? fileSize : 0;
  int64_t start = size > kWindowBytes ? size - kWindowBytes : 0;
  return {start, std::max(static_cast<size_t>(size - start) + 1, kMinimumBuffer)};
}

ExepackWindow readExepackWindow(File& file, const HeaderBlock& block) {
  const ReadRange first = windowRead(block.fileSize);
  const int64_t start = first.offset;
  const size_t capacity = first.count;
  ExepackWindow window;
  if (!file.seek(start)) runtimeStop(kExitIoError, "seek(input file): Input/output error");

  // Searched where the file holds it, when it does; else read into a buffer.
  const uint8_t* data = nullptr;
  size_t held = 0;
  std::optional<bool> looked;
  if (std::optional<File::Lent> lent = file.lend(capacity)) {
    data = lent->data;
    held = lent->length;
    looked = lent->look;
  } else {
    window.buffer = buffer(capacity);
    int64_t delivered = file.read(window.buffer.get(), capacity);
    if (delivered <= 0) return window;
    data = window.buffer.get();
    held = static_cast<size_t>(delivered);
  }
  if (held == 0) return window;
  window.span = {data, start, held, held < capacity};
  const uint8_t* trailer = ExepackTrailer.data();
  // The search, unless the host that read the window ahead made it.
  window.trailerFound =
      looked ? *looked : findBytes(data, held, trailer, ExepackTrailer.size()) >= 0;
  if (window.trailerFound || window.span.reachesEnd) return window;

  // The file is longer than its size said: search on, in a buffer of its own.
  WindowBuffer more = buffer(capacity);
  int64_t position = start;
  while (held == capacity) {
    position += static_cast<int64_t>(held - (ExepackTrailer.size() - 1));
    if (!file.seek(position)) break;
    int64_t delivered = file.read(more.get(), capacity);
    if (delivered <= 0) break;
    held = static_cast<size_t>(delivered);
    if (findBytes(more.get(), held, trailer, ExepackTrailer.size()) >= 0) {
      window.trailerFound = true;
      break;
    }
  }
  return window;
}

ProbeReads probeReadsFor(const HeaderBlock& block, bool exepackTesting, bool deep) {
  const bool exeMark = hasExeMark(block);
  const SignatureEntry* row = matchSignature(block);
  const bool unpacked = row == nullptr;
  ProbeReads reads;
  reads.exepackWindow = exeMark && unpacked && exepackTesting;
  reads.entryCode = deep && (unpacked || stubMayRefine(*row));
  reads.optlink = exeMark && unpacked;
  reads.newHeader = exeMark;
  if (deep && exeMark) {
    // The texts of the extenders are looked for only where an image follows
    // the declared one; whether a linear executable's stub is read, its new
    // header's mark tells (gatherProbeBytes).
    if (unpacked && loadedImageOffset(block)) {
      const ExtenderFingerprint* stub = extenderByText(block);
      reads.loadedImage = stub != nullptr && stub->imageFollows;
    }
    reads.linearStub = newHeaderOffset(block).has_value();
  }
  return reads;
}

ReadAhead classifierReadAhead(bool exepackTesting, bool deep) {
  ReadAhead readAhead;
  readAhead.headBytes = HeaderBlock::kMaxFileBytes;
  readAhead.plan = [exepackTesting, deep](const uint8_t* head, size_t length, int64_t size) {
    ReadPlan plan;
    HeaderBlock block;
    block.fileSize = size;
    block.length = std::min(length, HeaderBlock::kMaxFileBytes);
    // A header the run cannot read in full ends its look at the file.
    if (size < 0 || static_cast<int64_t>(block.length) <
                        std::min<int64_t>(size, static_cast<int64_t>(HeaderBlock::kMaxFileBytes))) {
      return plan;
    }
    block.bytes[0] = ' ';
    if (block.length > 0) std::memcpy(block.bytes.data() + 1, head, block.length);
    ProbeReads reads = probeReadsFor(block, exepackTesting, deep);
    if (reads.exepackWindow) {
      plan.lookAt = plan.ranges.size();
      plan.ranges.push_back(windowRead(size));
      plan.look = [](const uint8_t* bytes, size_t length) {
        return findBytes(bytes, length, ExepackTrailer.data(), ExepackTrailer.size()) >= 0;
      };
    }
    if (reads.entryCode) {
      if (std::optional<EntryReach> reach = entryReach(block)) {
        plan.ranges.push_back({reach->start, reach->count});
      }
    }
    if (reads.optlink) {
      if (std::optional<int64_t> entry = optlinkEntryOffset(block)) {
        // Where the entry jumps to, its bytes tell, as they tell the run.
        plan.leadsFrom = plan.ranges.size();
        plan.ranges.push_back({*entry, kOptlinkBytes});
        plan.leadsTo = [block, start = *entry](const uint8_t* bytes,
                                               size_t length) -> std::optional<ReadRange> {
          FileBytes held(block);
          GatheredPiece piece;
          piece.start = start;
          piece.lent = bytes;
          piece.lentLength = length;
          piece.reachesEnd = length < kOptlinkBytes;
          piece.failed = length == 0;
          held.addPiece(std::move(piece));
          std::optional<int64_t> target = optlinkTargetOffset(block, held);
          // The run reads no negative offset either.
          if (!target || *target < 0) return std::nullopt;
          return ReadRange{*target, kOptlinkBytes};
        };
      }
    }
    if (reads.newHeader) {
      if (std::optional<int64_t> at = newHeaderOffset(block)) plan.ranges.push_back({*at, 2});
    }
    if (reads.loadedImage) plan.ranges.push_back({*loadedImageOffset(block), kLoadedImageBytes});
    // Whether the stub of a linear executable is read, the new header's mark tells.
    if (reads.linearStub) plan.mayReadMore = true;
    return plan;
  };
  return readAhead;
}

void gatherProbeBytes(File& file, FileBytes& bytes, const ProbeReads& reads) {
  const HeaderBlock& block = bytes.block();
  if (reads.exepackWindow) bytes.setWindow(readExepackWindow(file, block));
  if (reads.entryCode) {
    if (std::optional<EntryReach> reach = entryReach(block)) {
      gather(file, bytes, reach->start, reach->count);
    }
  }
  if (reads.optlink) {
    if (std::optional<int64_t> entry = optlinkEntryOffset(block)) {
      gather(file, bytes, *entry, kOptlinkBytes);
      if (std::optional<int64_t> target = optlinkTargetOffset(block, bytes)) {
        gather(file, bytes, *target, kOptlinkBytes);
      }
    }
  }
  if (reads.newHeader) {
    if (std::optional<int64_t> at = newHeaderOffset(block)) gather(file, bytes, *at, 2);
  }
  if (reads.loadedImage) gather(file, bytes, *loadedImageOffset(block), kLoadedImageBytes);
  if (reads.linearStub) {
    uint8_t mark[2] = {' ', ' '};
    bytes.copy(*newHeaderOffset(block), mark, sizeof mark);
    std::optional<ReadRange> stub = linearStubRange(block, mark);
    if (stub && extenderByText(block) == nullptr) gather(file, bytes, stub->offset, stub->count);
  }
}

}  // namespace paksniff
