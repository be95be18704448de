/*
 * Reads the sample collection's manifest into a map from file to believed kind, and derives from
 * the wording of a kind what a test should expect: compressor number, Windows format, overlay.
 * These are plain, case-sensitive text searches, so rewording the manifest can change the answers.
 * A separate table names the packed files for which detection is expected to fail.
 */
#include "support/corpus_manifest.h"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace paksniff::corpus {
namespace {

// Packed files whose packer the signatures cannot see, and why.
struct Unseen {
  const char* file;
  const char* reason;
};
const Unseen kUnseen[] = {
    {"MPINST.EXE", "copyright text overwrites the \"PK\" at 0x1E"},
    {"REBELFUN.COM", "PKLITE-style stub whose copyright was replaced: no \"PK\" at 0x1E"},
    {"BIN2HEX.EXE", "LZEXE mark at 0x1C changed to \"MYST\""},
    {"A_TYPE.EXE", "LZEXE mark at 0x1C overwritten"},
    {"MENTAL-S.EXE", "ARJ stub: \"RJSX\" stands at 0x1C where LZEXE puts \"LZ\""},
    {"STAMP.COM", "newer DIET marks its files with \"diet\" at 0x1C, which no row knows"},
};

}  // namespace

std::map<std::string, std::string> readManifest(const std::filesystem::path& directory) {
  std::ifstream in(directory / "MANIFEST.tsv");
  std::map<std::string, std::string> kinds;
  std::string line;
  size_t fileColumn = 0, kindColumn = 0;
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    // getline gives no cell after a final tab, so a row whose last column is empty comes out one
    // cell short.
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (first) {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == "file") fileColumn = i;
        if (cells[i] == "believed_kind") kindColumn = i;
      }
      // The first line only sets the column positions; a header name that is not found leaves its
      // column at 0.
      first = false;
    } else if (cells.size() > std::max(fileColumn, kindColumn)) {
      // A later row for the same file replaces the earlier one.
      kinds[cells[fileColumn]] = cells[kindColumn];
    }
  }
  return kinds;
}

CompressorId believedCompressor(const std::string& kind) {
  // Tested before the packer names, so a kind that says "uncompressed" gives 0 even if it also
  // names a packer.
  if (kind.find("uncompressed") != std::string::npos) return 0;
  if (kind.find("negative case") != std::string::npos) return 0;
  const std::pair<const char*, CompressorId> names[] = {
      {"LZEXE", 1}, {"PKLITE", 2}, {"DIET", 3}, {"SCRNCH", 9}, {"EXEPACK", 12},
  };
  size_t earliest = std::string::npos;
  CompressorId id = 0;
  for (const auto& [name, nameId] : names) {
    size_t at = kind.find(name);
    // A name that is not found gives npos, the largest size_t, which is never below earliest, so
    // no separate test is needed.
    if (at < earliest) {
      earliest = at;
      id = nameId;
    }
  }
  return id;
}

// Searching backwards from position 0 can match only at the very start, so "NE " further on does
// not count.
bool believedWindows(const std::string& kind) { return kind.rfind("NE ", 0) == 0; }

bool believedOverlay(const std::string& kind) {
  for (const char* word : {"appended", "SHORTER", "slack", "stub +"}) {
    if (kind.find(word) != std::string::npos) return true;
  }
  return false;
}

const char* unseenReason(const std::string& file) {
  for (const Unseen& u : kUnseen) {
    if (file == u.file) return u.reason;
  }
  return nullptr;
}

}  // namespace paksniff::corpus
