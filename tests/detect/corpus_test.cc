// The real DOS program files of the sample collection, each classified and
// checked against what its MANIFEST.tsv believes it to be.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "classify_harness.h"
#include "support/corpus_manifest.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using corpus::believedCompressor;
using corpus::believedOverlay;
using corpus::believedWindows;
using corpus::unseenReason;
namespace fs = std::filesystem;

const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;

// Binary mode keeps every byte as stored, with no line-end translation. A file that can't be
// opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Walks the directory, not the manifest, so a file with no manifest row fails under its own name.
// The reverse case, a row with no file, shows only in the count at the end.
TEST(Corpus, EverySampleAsBelieved) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  std::map<std::string, std::string> kinds = corpus::readManifest(kCorpus);
  ASSERT_FALSE(kinds.empty());
  size_t classified = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "MANIFEST.tsv") continue;
    SCOPED_TRACE(name);
    auto r = classifyBytes(name, readFile(entry.path()));
    // Counted before the lookup, so an unlisted file counts too: one unlisted plus one missing
    // file would balance the final count, but the unlisted one has already failed by then.
    ++classified;
    auto kind = kinds.find(name);
    if (kind == kinds.end()) {
      ADD_FAILURE() << "not in MANIFEST.tsv";
      continue;
    }
    SCOPED_TRACE(kind->second);
    CompressorId believed = believedCompressor(kind->second);
    // The marks' misses; deep_corpus_test.cc pins each as found by its code.
    if (const char* reason = unseenReason(name)) {
      EXPECT_NE(believed, 0) << "listed as unseen, but not believed packed";
      EXPECT_EQ(r.verdict.compId, 0) << "now seen, no longer " << reason;
    } else {
      EXPECT_EQ(r.verdict.compId, believed);
    }
    // The label's first column holds the Windows or overlay mark. The constants are cast because,
    // where char is signed, 0xB1 is held as -79 and would never equal the int 177.
    char mark = r.verdict.label[0];
    bool windows = believedWindows(kind->second);
    EXPECT_EQ(mark == static_cast<char>(0xB1), windows);
    // Windows takes precedence: a Windows program with an overlay must show 0xB1, not 0xF0.
    // Comparing truth values makes a surplus mark fail as well as a lacking one.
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
    // An absent file is passed over here; if the manifest lists it, the count in
    // EverySampleAsBelieved fails instead.
    if (!fs::exists(kCorpus / file)) continue;
    EXPECT_EQ(classifyBytes(file, readFile(kCorpus / file)).verdict.label, label) << file;
  }
}

}  // namespace
}  // namespace paksniff
