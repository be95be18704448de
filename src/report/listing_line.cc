/*
 * Turns one shown file into one line of output. In redirect mode that is the name, set between the
 * two option texts if there are any, and neither the header nor the pager is touched. Otherwise a
 * pending header goes out first, the pager may pause, and the line is built from name, size,
 * optional verbose columns and label. `headerPending` belongs to the caller: it is only ever
 * cleared here, so the caller sets it again when another header is due.
 */
#include "report/listing_line.h"

#include <string>

#include "report/format.h"

namespace paksniff {
namespace {

// The size text ends in this column when it fits beside the name.
constexpr int kSizeEndColumn = 24;
// Redirect lines fill names to the length of an 8.3 name.
constexpr size_t kNameField = 12;

void appendSpaces(std::string& line, long long count) {
  // The count is signed so that a name and size too long for the column give a negative number,
  // which adds nothing.
  if (count > 0) line.append(static_cast<size_t>(count), ' ');
}

std::string passHeader(const Options& options, int passIndex) {
  switch (options.mode) {
    case 'A':
      return "All files matching " + options.pattern + " in " + options.currentDir;
    case 'C':
      return "Compressed " + options.pattern + " Files in " + options.currentDir;
    case 'U':
      return "Uncompressed " + options.pattern + " Files in " + options.currentDir;
    case 'M':
      return std::string("Misnamed .") + DefaultExtensions[passIndex == 1 ? 1 : 0] +
             " files in " + options.currentDir;
    // An empty text tells printFileLine to draw no box.
    default:
      return {};
  }
}

void printRedirectLine(ListingStream& out, const Options& options, const FileEntry& entry) {
  // Without a before text the after text is dropped too, and the name is not padded.
  if (options.beforeText.empty()) {
    out.writeLine(entry.name);
    return;
  }
  std::string line = options.beforeText;
  line += ' ';
  line += entry.name;
  if (entry.name.size() < kNameField) line.append(kNameField - entry.name.size(), ' ');
  line += ' ';
  line += options.afterText;
  out.writeLine(line);
}

}  // namespace

void printFileLine(ListingStream& out, const Options& options, bool& headerPending,
                   const FileEntry& entry, std::string_view label, int passIndex) {
  if (options.redirect) {
    printRedirectLine(out, options, entry);
    return;
  }

  if (headerPending) {
    std::string header = passHeader(options, passIndex);
    if (!header.empty()) showBoxedMessage(out, header, false, options.fullWidthBoxes);
    headerPending = false;
  }
  if (out.pausePerPage) pauseIfPageFull(out, out.pageLineCount, 23, 1);

  // The name, then the size right-aligned to column 24; a size too long for
  // its field follows the name directly.
  const std::string size = formatThousands(entry.size);
  std::string line = entry.name;
  // A name of 8 characters and a size of 6 get 24 - 14 = 10 spaces between them.
  appendSpaces(line, static_cast<long long>(kSizeEndColumn) -
                         static_cast<long long>(entry.name.size() + size.size()));
  line += size;

  if (options.verbose) {
    const DateTime stamp = unpackTimeStamp(entry.time);
    line += "  ";
    line += formatClusterPercent(entry.size, options.clusterSize);
    line += "  ";
    line += formatDate(stamp);
    line += "  ";
    line += formatTime(stamp);
  }
  line += ' ';
  line += label;
  out.writeLine(line);
}

}  // namespace paksniff
