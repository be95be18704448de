// The real DOS program files of the sample collection, each classified and
// checked against what its MANIFEST.tsv believes it to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "classify_harness.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
namespace fs = std::filesystem;

const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// file -> believed_kind, from the manifest's columns by their header names.
std::map<std::string, std::string> readManifest() {
  std::ifstream in(kCorpus / "MANIFEST.tsv");
  std::map<std::string, std::string> kinds;
  std::string line;
  std::vector<std::string> header;
  size_t fileColumn = 0, kindColumn = 0;
  bool first = true;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (first) {
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == "file") fileColumn = i;
        if (cells[i] == "believed_kind") kindColumn = i;
      }
      first = false;
    } else if (cells.size() > std::max(fileColumn, kindColumn)) {
      kinds[cells[fileColumn]] = cells[kindColumn];
    }
  }
  return kinds;
}

// The compressor a believed kind names: the first of the known names in its
// text, none for an uncompressed file or a packer outside the twelve.
CompressorId believedCompressor(const std::string& kind) {
  if (kind.find("uncompressed") != std::string::npos) return 0;
  if (kind.find("negative case") != std::string::npos) return 0;
  const std::pair<const char*, CompressorId> names[] = {
      {"LZEXE", 1}, {"PKLITE", 2}, {"DIET", 3}, {"SCRNCH", 9}, {"EXEPACK", 12},
  };
  size_t earliest = std::string::npos;
  CompressorId id = 0;
  for (const auto& [name, nameId] : names) {
    size_t at = kind.find(name);
    if (at < earliest) {
      earliest = at;
      id = nameId;
    }
  }
  return id;
}

bool believedWindows(const std::string& kind) { return kind.rfind("NE ", 0) == 0; }

// Bytes past the declared size (or a file shorter than that): appended data,
// slack, or the image a stub loads.
bool believedOverlay(const std::string& kind) {
  for (const char* word : {"appended", "SHORTER", "slack", "stub +"}) {
    if (kind.find(word) != std::string::npos) return true;
  }
  return false;
}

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

const char* unseenReason(const std::string& file) {
  for (const Unseen& u : kUnseen) {
    if (file == u.file) return u.reason;
  }
  return nullptr;
}

TEST(Corpus, EverySampleAsBelieved) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  std::map<std::string, std::string> kinds = readManifest();
  ASSERT_FALSE(kinds.empty());
  size_t classified = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "MANIFEST.tsv") continue;
    SCOPED_TRACE(name);
    auto r = classifyBytes(name, readFile(entry.path()));
    ++classified;
    auto kind = kinds.find(name);
    if (kind == kinds.end()) {
      ADD_FAILURE() << "not in MANIFEST.tsv";
      continue;
    }
    SCOPED_TRACE(kind->second);
    CompressorId believed = believedCompressor(kind->second);
    if (const char* reason = unseenReason(name)) {
      EXPECT_NE(believed, 0) << "listed as unseen, but not believed packed";
      EXPECT_EQ(r.verdict.compId, 0) << "now seen, no longer " << reason;
    } else {
      EXPECT_EQ(r.verdict.compId, believed);
    }
    char mark = r.verdict.label[0];
    bool windows = believedWindows(kind->second);
    EXPECT_EQ(mark == static_cast<char>(0xB1), windows);
    EXPECT_EQ(mark == static_cast<char>(0xF0), !windows && believedOverlay(kind->second));
  }
  EXPECT_EQ(classified, kinds.size());
}

// Version texts the manifest's evidence states (the version word at 0x1C).
TEST(Corpus, VersionLabels) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  const std::pair<const char*, const char*> cases[] = {
      {"PKL100.EXE", "  PKLITE v. 1.00X"},   // word 0x1100
      {"PKL115.EXE", "  PKLITE v. 1.20X"},   // word 0x1114
      {"PKL201.EXE", "  PKLITE v. 1.20XL"},  // 1.20 + extra + large
      {"T105.EXE", "  PKLITE v. 1.05"},
      {"PCMICRO.COM", "  PKLITE v. 1.50  Not .COM"},
      {"LZ90.EXE", "  LZEXE v. 0.90  "},
      {"LZ91.EXE", "  LZEXE v. 0.91  "},
  };
  for (const auto& [file, label] : cases) {
    if (!fs::exists(kCorpus / file)) continue;
    EXPECT_EQ(classifyBytes(file, readFile(kCorpus / file)).verdict.label, label) << file;
  }
}

}  // namespace
}  // namespace paksniff
