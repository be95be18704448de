#include "detect/file_bytes.h"
#include "detect/probes.h"

namespace paksniff {

namespace {

// EXE header fields, as file offsets.
constexpr size_t kLastPageBytes = 0x02;
constexpr size_t kPageCount = 0x04;
constexpr size_t kNewHeaderOffset = 0x3C;
constexpr uint8_t kNewHeaderMark[2] = {'N', 'E'};

// The file size the EXE header declares; 32-bit, negative for a page count
// of 0 with a partial last page.
int64_t declaredImageSize(uint16_t lastPageBytes, uint16_t pageCount) {
  int32_t pages = static_cast<int32_t>(pageCount) * 512;
  return lastPageBytes == 0 ? pages : pages - 512 + lastPageBytes;
}

}  // namespace

std::optional<int64_t> newHeaderOffset(const HeaderBlock& block) {
  if (!blockHolds(block, kNewHeaderOffset, 4)) return std::nullopt;
  int64_t newHeader = blockLong(block, kNewHeaderOffset);
  if (newHeader < 0 || block.fileSize < newHeader) return std::nullopt;
  return newHeader;
}

void probeOverlayAndWindows(const FileBytes& bytes, Verdict& verdict, Tally& tally) {
  const HeaderBlock& block = bytes.block();
  bool overlay = false;
  if (blockHolds(block, kLastPageBytes, 2) && blockHolds(block, kPageCount, 2)) {
    int64_t imageSize = declaredImageSize(blockWord(block, kLastPageBytes),
                                          blockWord(block, kPageCount));
    if (block.fileSize != imageSize) {
      overlay = true;
      verdict.overlay = true;
      tally[tally::overlayFiles] += 1;
    }
  }

  std::optional<int64_t> newHeader = newHeaderOffset(block);
  if (!newHeader) return;
  // Bytes the file does not have stay spaces, so they never read as "NE".
  uint8_t mark[2] = {' ', ' '};
  bytes.copy(*newHeader, mark, sizeof mark);
  if (mark[0] != kNewHeaderMark[0] || mark[1] != kNewHeaderMark[1]) return;
  if (overlay) tally[tally::overlayFiles] -= 1;
  verdict.overlay = false;
  verdict.windows = true;
  tally[tally::windowsFiles] += 1;
}

}  // namespace paksniff
