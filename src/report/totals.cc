#include "report/totals.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "detect/catalogue.h"
#include "detect/probes.h"
#include "report/format.h"

namespace paksniff {
namespace {

constexpr char kSide = static_cast<char>(179);

// The compressor table: 77 wide inside its corners, the right side in
// column 79, rows of up to 8 cells of 9 characters after "│  ".
constexpr int kTableWidth = 77;
constexpr int kRightSideColumn = 79;
constexpr int kCellWidth = 9;
constexpr size_t kCellsPerRow = 8;
constexpr std::string_view kRowIndent = "  ";

// Counts are held wider than the counters, so sums never wrap.
std::string n(int64_t value) { return formatThousands(value); }

// One line of the table: the side, the cells, the side in column 79. A cell
// text too long for its 9 characters keeps one space after it, and the
// right side then moves on.
template <typename CellText>
void writeTableLine(ListingStream& out, std::span<const int> ids, CellText cellText) {
  std::string line(1, kSide);
  line += kRowIndent;
  for (int id : ids) {
    std::string cell = cellText(id);
    size_t cellWidth = cell.size() < kCellWidth ? kCellWidth : cell.size() + 1;
    cell.resize(cellWidth, ' ');
    line += cell;
  }
  // The right side, right-aligned in a field of 79 minus the columns used.
  const long long field = kRightSideColumn - static_cast<long long>(line.size());
  if (field > 1) line.append(static_cast<size_t>(field - 1), ' ');
  line += kSide;
  out.writeLine(line);
}

// The cells: the twelve, then each packer beyond them that the run found
// (--deep), in the free cells of the last row and in further rows.
void writeCompressorTable(ListingStream& out, const Tally& tally) {
  std::vector<int> ids;
  for (int id = 1; id <= kLastCompressorId; ++id) {
    if (id <= kCompressorCount || tally[id] != 0) ids.push_back(id);
  }
  drawBoxTop(out, kTableWidth);
  for (size_t first = 0; first < ids.size(); first += kCellsPerRow) {
    const std::span<const int> row =
        std::span<const int>(ids).subspan(first, std::min<size_t>(kCellsPerRow, ids.size() - first));
    writeTableLine(out, row,
                   [](int id) { return std::string(CompressorNames[static_cast<size_t>(id)]); });
    writeTableLine(out, row, [&tally](int id) { return n(tally[id]); });
    if (first + kCellsPerRow < ids.size()) {
      std::string spacer(1, kSide);
      spacer.append(kRightSideColumn - 2, ' ');
      spacer += kSide;
      out.writeLine(spacer);
    }
  }
  drawBoxBottom(out, kTableWidth);
}

}  // namespace

void printTotals(ListingStream& out, const Tally& tally, const Options& options,
                 bool fullWidthBoxes) {
  if (options.redirect) return;

  const int64_t notCom = tally[tally::notComFiles];
  const int64_t notExe = tally[tally::notExeFiles];
  if (notCom != 0 || notExe != 0) fullWidthBoxes = true;

  if (out.pausePerPage) pauseIfPageFull(out, out.pageLineCount, 12, 1);
  out.endLine();

  const int64_t compressed = tally[tally::compressedTotal];
  const CompressorId chosen = compressorForLetter(options.compressorLetter);
  std::string headline;
  if (chosen != 0) {
    headline = "Files compressed by " + std::string(CompressorNames[chosen]) + " = " +
               n(tally[tally::compressedShown]) + "; Total compressed files = " + n(compressed);
  } else {
    const int64_t uncompressed = tally[tally::perCompressor(0)];
    headline = "Compressed files = " + n(compressed) + "; Uncompressed files = " +
               n(uncompressed) + "; Total = " + n(compressed + uncompressed);
  }
  showBoxedMessage(out, headline, true, true);

  writeCompressorTable(out, tally);

  const int64_t windows = tally[tally::windowsFiles];
  const int64_t overlays = tally[tally::overlayFiles];
  if (windows > 0 || overlays > 0) {
    showBoxedMessage(out,
                     std::string("No. of WINDOWS files (") + WindowsMark + ") = " + n(windows) +
                         "; No. of apparent overlay files (" + OverlayMark + ") = " + n(overlays),
                     false, true);
  }

  if (options.mode == 'M' || notCom != 0 || notExe != 0) {
    showBoxedMessage(out,
                     "Non .COM files = " + n(notCom) + "; shown = " +
                         n(tally[tally::notComShown]) + "; Non .EXE files = " + n(notExe) +
                         "; shown = " + n(tally[tally::notExeShown]) +
                         "; Total = " + n(notCom + notExe),
                     true, fullWidthBoxes);
  }

  if (options.verbose) {
    showBoxedMessage(out,
                     "% value is the compression required to save 1 more cluster (" +
                         n(options.clusterSize) + " bytes)",
                     false, true);
  }
}

}  // namespace paksniff
