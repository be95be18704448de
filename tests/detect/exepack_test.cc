/*
 * Checks the search for the EXEPACK trailer near the end of a file and the verdict drawn from it.
 * File bytes go into a VirtualPlatform built anew for each search, and readExepackWindow takes the
 * opened file with a HeaderBlock that carries the size. probeExepack then turns the resulting
 * window into a verdict without touching the file. Edge cases have their results written out,
 * while the wide sweep of offsets takes its expected results from a plain chunked search kept here
 * as the reference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "classify_harness.h"
#include "detect/gather.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
namespace fx = fixtures;

// The made files carry the fixture's copy of the trailer while the search uses its own, so a
// difference between the two would upset the other tests as well.
TEST(Exepack, TrailerBytes) {
  EXPECT_EQ(std::string(ExepackTrailer.begin(), ExepackTrailer.end()), fx::kExepackTrailer);
}

// The search as the chunked loop makes it: from size - 64 KiB (or 0), reads
// of 16,384 bytes advancing by 16,359 until a read delivers nothing.
bool chunkedSearchFinds(const std::string& bytes, int64_t reportedSize) {
  // The reported size only sets where the search starts; the reads run to the real end. 100,000
  // bytes reported as 70,000 are searched from 4464 up to the last byte.
  int64_t position = reportedSize > 65536 ? reportedSize - 65536 : 0;
  for (;;) {
    std::string chunk = position < static_cast<int64_t>(bytes.size())
                            ? bytes.substr(static_cast<size_t>(position), 16384)
                            : std::string();
    if (chunk.find(fx::kExepackTrailer) != std::string::npos) return true;
    if (chunk.empty()) return false;
    // The trailer is 25 bytes long, so stepping back 25 leaves no gap: one at 16,360 is cut by the
    // first chunk's end at 16,384 but lies whole in the second, which starts at 16,359.
    position += 16384 - 25;
  }
}

bool probeFinds(const std::string& bytes, int64_t reportedSize, int* reads = nullptr) {
  VirtualPlatform platform;
  platform.addFile("C:\\F.EXE", bytes);
  if (reportedSize != static_cast<int64_t>(bytes.size())) {
    platform.reportSize("C:\\F.EXE", reportedSize);
  }
  auto file = platform.openRead("C:\\F.EXE");
  HeaderBlock block;
  block.fileSize = reportedSize;  // the search needs only the size
  bool found = readExepackWindow(*file, block).trailerFound;
  if (reads) *reads = platform.readCalls();
  return found;
}

TEST(Exepack, WindowEdges) {
  struct Case {
    const char* what;
    size_t size;
    size_t at;
    bool found;
  };
  // For 70,000 bytes the window starts at 70,000 - 65,536 = 4464, so a trailer at 4463 loses its
  // first byte and does not count.
  const Case cases[] = {
      {"70,000 bytes, trailer at 100", 70000, 100, false},
      {"70,000 bytes, trailer one byte before the window", 70000, 4463, false},
      {"70,000 bytes, trailer at the window start", 70000, 4464, true},
      {"trailer ending on the last byte", 70000, 70000 - 25, true},
      {"file of exactly 64 KiB, trailer at 0", 65536, 0, true},
      {"file of 64 KiB + 1, trailer at 0", 65537, 0, false},
      {"file of 64 KiB + 1, trailer at 1", 65537, 1, true},
      {"trailer across the first chunk's end", 40000, 16384 - 10, true},
      {"small file", 600, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = fx::exepackFile(c.size, c.at);
    EXPECT_EQ(probeFinds(bytes, static_cast<int64_t>(bytes.size())), c.found);
    EXPECT_EQ(chunkedSearchFinds(bytes, static_cast<int64_t>(bytes.size())), c.found);
  }
}

// One read of the whole window finds exactly what the overlapping chunks
// find, for a trailer anywhere near a chunk boundary and for files that are
// longer or shorter than their size query says.
TEST(Exepack, OneReadFindsWhatTheChunksFind) {
  const size_t sizes[] = {16384, 16400, 40000, 65536, 70000, 100000};
  // Errors of 20 are shorter than the trailer, so they move the window's start or the claimed end
  // into the middle of one. With the two smallest sizes, -30000 makes the reported size negative,
  // and the reference then starts at 0.
  const int64_t sizeErrors[] = {0, -30000, -20, +20};
  for (size_t size : sizes) {
    int64_t window = std::min<int64_t>(static_cast<int64_t>(size), 65536);
    int64_t start = static_cast<int64_t>(size) - window;
    std::vector<int64_t> offsets = {start, start + 1, static_cast<int64_t>(size) - 25,
                                    static_cast<int64_t>(size) - 24};
    for (int k = 1; k <= 4; ++k) {
      int64_t boundary = start + k * 16359 + 25;  // end of chunk k - 1
      // At d = -25 the trailer ends exactly with the chunk; from -24 to -1 it straddles the end.
      for (int64_t d = -30; d <= 5; ++d) offsets.push_back(boundary + d);
    }
    for (int64_t at : offsets) {
      if (at < 0 || at > static_cast<int64_t>(size)) continue;
      // The final cut restores the size, so a trailer at size - 24 lacks its last byte and must
      // not be found.
      std::string bytes = fx::withBytes(fx::plainExe(size), static_cast<size_t>(at),
                                        fx::kExepackTrailer)
                              .substr(0, size);
      for (int64_t error : sizeErrors) {
        int64_t reported = static_cast<int64_t>(size) + error;
        SCOPED_TRACE("size " + std::to_string(size) + " reported " + std::to_string(reported) +
                     " trailer at " + std::to_string(at));
        EXPECT_EQ(probeFinds(bytes, reported), chunkedSearchFinds(bytes, reported));
      }
    }
  }
}

TEST(Exepack, TheWindowIsReadInOneCall) {
  int reads = 0;
  EXPECT_FALSE(probeFinds(fx::plainExe(200000), 200000, &reads));
  // The chunked loop would need six reads here, the last one empty.
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(probeFinds(fx::exepackFile(200000), 200000, &reads));
  EXPECT_EQ(reads, 1);
}

TEST(Exepack, OnlyTheWholeTrailerCounts) {
  std::string text = fx::kExepackTrailer.substr(3);
  EXPECT_FALSE(probeFinds(fx::withBytes(fx::plainExe(2048), 1000, text), 2048));
  std::string cut = fx::kExepackTrailer.substr(0, 24);
  // The 24 bytes end with the file, so a match would need a byte past the end.
  EXPECT_FALSE(probeFinds(fx::withBytes(fx::plainExe(2048), 2048 - 24, cut), 2048));
  EXPECT_FALSE(probeFinds(std::string(), 0));
}

TEST(Exepack, AFailedReadFindsNothing) {
  VirtualPlatform platform;
  platform.addFile("C:\\F.EXE", fx::exepackFile());
  platform.failRead("C:\\F.EXE");
  auto file = platform.openRead("C:\\F.EXE");
  HeaderBlock block;
  block.fileSize = 2048;
  ExepackWindow window = readExepackWindow(*file, block);
  EXPECT_FALSE(window.trailerFound);
  EXPECT_EQ(window.span.length, 0u);
  // An empty window must leave a fresh verdict as it was, still uncompressed.
  Verdict verdict;
  probeExepack(window, verdict);
  EXPECT_EQ(verdict.compId, 0);
  EXPECT_EQ(verdict.label, "  -              ");
}

TEST(Exepack, VerdictKeepsTheStatus) {
  Verdict verdict;
  // Set before the probe runs, to show that it fills in the compressor, variant and letters
  // without resetting the extension finding.
  verdict.status = ExtensionStatus::NotCom;
  VirtualPlatform platform;
  platform.addFile("C:\\F.COM", fx::exepackFile());
  auto file = platform.openRead("C:\\F.COM");
  HeaderBlock block;
  block.fileSize = 2048;
  probeExepack(readExepackWindow(*file, block), verdict);
  EXPECT_EQ(verdict.compId, 12);
  EXPECT_EQ(verdict.variant, 1);
  EXPECT_EQ(verdict.letters, (LetterSet{'@', 'E'}));
  EXPECT_EQ(verdict.status, ExtensionStatus::NotCom);
}

}  // namespace
}  // namespace paksniff
