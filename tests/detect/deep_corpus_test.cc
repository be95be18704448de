// The real DOS program files of the sample collection and of the stub
// collection, classified with --deep: every packed file is found with the
// compressor its MANIFEST.tsv believes, the files the marks miss by the
// code at their entry point, and no other file changes its verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "classify_harness.h"
#include "detect/entry_code.h"
#include "support/corpus_manifest.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using detecttest::classifyDeep;
namespace fs = std::filesystem;

const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;
const fs::path kStubs = PAKSNIFF_STUBS_DIR;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files only their code identifies, with the label deep mode gives
// them. The version comes from the header's version word where the stub
// is known to carry that version, as in MPINST.EXE (0x110C at 0x1C), from
// the word after a COM stub, or from the LZEXE stub itself; the newer DIET
// stub tells none.
const std::map<std::string, std::string> kCodeFindings = {
    {"MPINST.EXE", " *PKLITE v. 1.12X"},
    {"REBELFUN.COM", " *PKLITE v. 1.00"},
    {"BIN2HEX.EXE", " *LZEXE v. 0.91  "},
    {"A_TYPE.EXE", " *LZEXE v. 0.91  "},
    {"MENTAL-S.EXE", "\xF0*LZEXE v. 0.91  "},  // the ARJ archive appended: overlay mark
    {"STAMP.COM", " *DIET v. ?.??     Not .COM"},
    // The stub collection: the 1992 PKLITE COM stub, and a 1.12 one whose
    // copyright text was replaced.
    {"SYSPK.COM", " *PKLITE v. 1.14"},
    {"INT5F.COM", " *PKLITE v. 1.14"},
    {"BAR.COM", " *PKLITE v. 1.14"},
    {"BSHELP.EXE", " *PKLITE v. 1.14  Not .EXE"},
    {"GLAS_BBS.COM", " *PKLITE v. 1.12"},
};

struct Tallied {
  size_t files = 0;
  size_t packed = 0;
  size_t byCode = 0;
};

void checkCollection(const fs::path& directory, bool marksMissAll, Tallied& seen) {
  std::map<std::string, std::string> kinds = corpus::readManifest(directory);
  ASSERT_FALSE(kinds.empty()) << "no MANIFEST.tsv in " << directory;
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name + ": " + kind);
    fs::path path = directory / name;
    if (!fs::is_regular_file(path)) {
      ADD_FAILURE() << "listed in MANIFEST.tsv, but missing";
      continue;
    }
    std::string bytes = readFile(path);
    auto marks = classifyBytes(name, bytes);
    auto deep = classifyDeep(name, bytes);
    ++seen.files;
    CompressorId believed = corpus::believedCompressor(kind);
    EXPECT_EQ(deep.verdict.compId, believed);
    if (believed != 0) ++seen.packed;

    auto code = kCodeFindings.find(name);
    if (code != kCodeFindings.end()) {
      ++seen.byCode;
      EXPECT_EQ(marks.verdict.compId, 0) << "the marks see it now";
      EXPECT_EQ(deep.verdict.evidence, Evidence::code);
      EXPECT_EQ(deep.verdict.label, code->second);
      EXPECT_TRUE(deep.verdict.letters.contains('@'));
      EXPECT_EQ(deep.tally[tally::compressedTotal], 1);
      EXPECT_EQ(deep.tally[believed], 1);
    } else {
      EXPECT_FALSE(marksMissAll) << "a file the marks miss, with no code finding pinned";
      // Every verdict the marks reach stays as it is.
      EXPECT_EQ(deep.verdict.evidence, Evidence::mark);
      EXPECT_EQ(deep.verdict.label, marks.verdict.label);
      EXPECT_EQ(deep.verdict.compId, marks.verdict.compId);
      EXPECT_EQ(deep.tally.counters, marks.tally.counters);
    }
    // Files the marks cannot see are exactly the pinned code findings.
    EXPECT_EQ(corpus::unseenReason(name) != nullptr || marksMissAll, code != kCodeFindings.end());
  }
}

TEST(DeepCorpus, EveryPackedSampleFoundAndNoOtherChanged) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  Tallied seen;
  checkCollection(kCorpus, false, seen);
  EXPECT_EQ(seen.packed, 35u);
  EXPECT_EQ(seen.byCode, 6u);
}

TEST(DeepCorpus, EveryStubSampleFoundByItsCode) {
  if (!fs::is_directory(kStubs)) GTEST_SKIP() << "no stub collection at " << kStubs;
  Tallied seen;
  checkCollection(kStubs, true, seen);
  EXPECT_EQ(seen.packed, 5u);
  EXPECT_EQ(seen.byCode, 5u);
}

// Each fingerprint of the table is met by a real file: none is untested
// against real bytes. The stub names which one a file shows.
TEST(DeepCorpus, EveryFingerprintMetByARealFile) {
  if (!fs::is_directory(kCorpus) || !fs::is_directory(kStubs)) {
    GTEST_SKIP() << "no sample collection at " << kCorpus << " or " << kStubs;
  }
  std::map<std::string_view, int> met;
  for (const fs::path& directory : {kCorpus, kStubs}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.tsv") continue;
      detecttest::HeldFile held(readFile(entry.path()));
      if (const CodeFingerprint* found = findEntryCode(held.bytes)) ++met[found->stub];
    }
  }
  for (const CodeFingerprint& fingerprint : CodeFingerprints) {
    EXPECT_GT(met[fingerprint.stub], 0) << fingerprint.stub;
  }
}

}  // namespace
}  // namespace paksniff
