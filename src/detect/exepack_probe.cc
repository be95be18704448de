#include <algorithm>
#include <memory>
#include <new>

#include "detect/catalogue.h"
#include "detect/fixed_verdict.h"
#include "detect/probes.h"

namespace paksniff {

const std::array<uint8_t, 25> ExepackTrailer = {
    0x4C, 0xCD, 0x21,                                                  // mov ah,4Ch / int 21h
    'P', 'a', 'c', 'k', 'e', 'd', ' ', 'f', 'i', 'l', 'e', ' ',        // "Packed file "
    'i', 's', ' ', 'c', 'o', 'r', 'r', 'u', 'p', 't',                  // "is corrupt"
};

namespace {

// The search covers the file from the start of its last 64 KiB to its end.
constexpr int64_t kWindowBytes = 65536;
// The smallest buffer; a file that grew is searched on in steps of about this.
constexpr size_t kMinimumBuffer = 16384;

// Errors of the run-time stops (the host's EIO and ENOMEM).
constexpr int kIoError = 5;
constexpr int kOutOfMemory = 12;

}  // namespace

// Any occurrence of the trailer lies wholly in the window, so one read of the
// window and one search over it find what reading it in overlapping chunks
// finds. The read asks for one byte more than the size promises: when that
// byte arrives the file has grown, and the search goes on, in reads that
// overlap by the trailer's length less one, until the end is reached.
ExepackWindow readExepackWindow(File& file, const HeaderBlock& block) {
  int64_t size = block.fileSize > 0 ? block.fileSize : 0;
  int64_t start = size > kWindowBytes ? size - kWindowBytes : 0;
  size_t capacity = std::max(static_cast<size_t>(size - start) + 1, kMinimumBuffer);
  ExepackWindow window;
  try {
    window.buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  } catch (const std::bad_alloc&) {
    runtimeStop(kOutOfMemory, "out of memory");
  }
  if (!file.seek(start)) runtimeStop(kIoError, "I/O error: cannot position an input file");

  int64_t delivered = file.read(window.buffer.get(), capacity);
  if (delivered <= 0) return window;
  size_t held = static_cast<size_t>(delivered);
  window.span = {window.buffer.get(), start, held, held < capacity};
  const uint8_t* trailer = ExepackTrailer.data();
  window.trailerFound = findBytes(window.buffer.get(), held, trailer, ExepackTrailer.size()) >= 0;
  if (window.trailerFound || window.span.reachesEnd) return window;

  // The file is longer than its size said: search on, in a buffer of its own.
  std::unique_ptr<uint8_t[]> more;
  try {
    more = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  } catch (const std::bad_alloc&) {
    runtimeStop(kOutOfMemory, "out of memory");
  }
  int64_t position = start;
  while (held == capacity) {
    position += static_cast<int64_t>(held - (ExepackTrailer.size() - 1));
    if (!file.seek(position)) break;
    delivered = file.read(more.get(), capacity);
    if (delivered <= 0) break;
    held = static_cast<size_t>(delivered);
    if (findBytes(more.get(), held, trailer, ExepackTrailer.size()) >= 0) {
      window.trailerFound = true;
      break;
    }
  }
  return window;
}

void probeExepack(const ExepackWindow& window, Verdict& verdict) {
  if (window.trailerFound) assignFixedVerdict(verdict, exepackVerdict());
}

}  // namespace paksniff
