// The real DOS program files of the sample collection, of the stub
// collection and of the collection of packers beyond the twelve, classified
// with --deep: every packed file is found with the compressor its
// MANIFEST.tsv believes, the files the marks miss by the code at their entry
// point, a mark's verdict takes the release its stub tells, every DOS
// extender is named, and no other file changes its verdict.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "classify_harness.h"
#include "detect/catalogue.h"
#include "detect/entry_code.h"
#include "support/corpus_manifest.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using detecttest::classifyDeep;
namespace fs = std::filesystem;

const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;
const fs::path kStubs = PAKSNIFF_STUBS_DIR;
const fs::path kBeyond = fs::path(PAKSNIFF_CORPUS_DIR).parent_path() / "beyond";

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
    // Packers beyond the twelve in the sample collection.
    {"UPXPRINT.COM", " *UPX v. 0.81-1.20"},
    {"UPXCHK.EXE", " *UPX v. 0.82    "},
    {"WWPCOL.EXE", " *WWPACK         "},
    {"RNCSC.EXE", " *PRO-PACK       "},
};

// The compressors of those beyond the twelve, which the manifest calls
// negative cases of the twelve.
const std::map<std::string, CompressorId> kBeyondTwelve = {
    {"UPXPRINT.COM", kUpxId}, {"UPXCHK.EXE", kUpxId}, {"WWPCOL.EXE", kWwpackId},
    {"RNCSC.EXE", kPropackId},
};

// Files whose mark names the compressor and whose stub tells its release
// more closely: the label --deep gives them.
const std::map<std::string, std::string> kRefined = {
    {"HELLOE4.EXE", "  EXEPACK v. 4.00"}, {"HELLOL4.EXE", "  EXEPACK v. 3.65"},
    {"HELLOE5.EXE", "  EXEPACK v. 4.06"}, {"EXEPACK.EXE", "  EXEPACK v. 4.06"},
    {"CL.EXE", "  EXEPACK v. 4.06"},      {"DOSSWAP.EXE", "  EXEPACK v. 3.69"},
    {"FIRE.EXE", "  LZEXE v. 0.91e "},    {"LZ91E.EXE", "  LZEXE v. 0.91e "},
};

const std::map<std::string, std::pair<std::string, std::string>> kCorpusExtenders = {
    {"CDOGS.EXE", {"DOS/4G", ""}},
    {"GCC.EXE", {"emx", "0.8h"}},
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
    auto beyond = kBeyondTwelve.find(name);
    CompressorId believed =
        beyond != kBeyondTwelve.end() ? beyond->second : corpus::believedCompressor(kind);
    EXPECT_EQ(deep.verdict.compId, believed);
    if (believed != 0) ++seen.packed;
    // The extenders of these collections: Watcom's stub of a DOS/4GW
    // program and emx's of an LX one.
    auto extender = kCorpusExtenders.find(name);
    EXPECT_EQ(std::string(deep.verdict.extender),
              extender != kCorpusExtenders.end() ? extender->second.first : "");
    EXPECT_EQ(deep.verdict.extenderVersion,
              extender != kCorpusExtenders.end() ? extender->second.second : "");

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
      // Every verdict the marks reach stays as it is, but for the release.
      auto refined = kRefined.find(name);
      EXPECT_EQ(deep.verdict.evidence, Evidence::mark);
      EXPECT_EQ(deep.verdict.label,
                refined != kRefined.end() ? refined->second : marks.verdict.label);
      EXPECT_EQ(deep.verdict.compId, marks.verdict.compId);
      EXPECT_EQ(deep.tally.counters, marks.tally.counters);
    }
    // Files the marks cannot see are exactly the pinned code findings.
    EXPECT_EQ(corpus::unseenReason(name) != nullptr || marksMissAll ||
                  beyond != kBeyondTwelve.end(),
              code != kCodeFindings.end());
  }
}

TEST(DeepCorpus, EveryPackedSampleFoundAndNoOtherChanged) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  Tallied seen;
  checkCollection(kCorpus, false, seen);
  EXPECT_EQ(seen.packed, 39u);
  EXPECT_EQ(seen.byCode, 10u);
}

TEST(DeepCorpus, EveryStubSampleFoundByItsCode) {
  if (!fs::is_directory(kStubs)) GTEST_SKIP() << "no stub collection at " << kStubs;
  Tallied seen;
  checkCollection(kStubs, true, seen);
  EXPECT_EQ(seen.packed, 5u);
  EXPECT_EQ(seen.byCode, 5u);
}

// What the manifest of the collection beyond the twelve believes of a file:
// "packed by NAME VERSION" or "DOS extender: TEXT".
struct Believed {
  std::string packer, version, extender, extenderVersion;
};

Believed believedBeyond(const std::string& kind) {
  Believed b;
  const std::string packed = "packed by ";
  if (kind.rfind(packed, 0) == 0) {
    std::istringstream words(kind.substr(packed.size()));
    words >> b.packer >> b.version;
    if (b.packer == "Optlink") b.packer = "OPTLINK";
    // "0.90-0.99,XE_1.3-1.4": the releases of this packer come first.
    b.version = b.version.substr(0, b.version.find(','));
    return b;
  }
  // The extender as the manifest's text names it, and as paksniff does.
  const std::pair<const char*, const char*> extenders[] = {
      {"DOS/4G", "DOS/4G"},   {"Go32Stub", "DJGPP"},  {"DOS/32A", "DOS/32A"},
      {"PMODE/W", "PMODE/W"}, {"CWSDPMI", "CWSDPMI"}, {"Doug Huffman", "X-32VM"},
      {"DOS protected mode extender", "PMODE"},
  };
  for (const auto& [text, name] : extenders) {
    if (kind.find(text) != std::string::npos) b.extender = name;
  }
  // The release the manifest gives, which the stub's own may go on from
  // ("2.0" for the go32 stub's 2.05).
  if (b.extender == "PMODE/W" || b.extender == "DJGPP") {
    b.extenderVersion = kind.substr(kind.rfind(' ') + 1);
  }
  return b;
}

// The extenders of the packed files, which the manifest leaves out: DJGPP
// programs packed by UPX behind the go32 stub or the stub with CWSDPMI.
const std::map<std::string, std::pair<std::string, std::string>> kPackedExtenders = {
    {"LZMAINFO.EXE", {"DJGPP", "2.02"}}, {"LZIP.EXE", {"DJGPP", "2.04"}},
    {"FOXTYPE.EXE", {"CWSDPMI", "r5"}},  {"PDFIMGS.EXE", {"CWSDPMI", "r5"}},
};

// Where the manifest's belief is not what the file's bytes show, and why.
const std::map<std::string, std::string> kDisbelieved = {
    {"CWSDSTR0.EXE",
     "believed UPX 3.X, but it is the CWSDPMI r7 stub loader alone: no UPX header, no UPX stub, "
     "no image behind it (its declared size is its size), its texts unpacked"},
};

TEST(DeepBeyond, EveryPackerAndExtenderNamed) {
  if (!fs::is_directory(kBeyond)) GTEST_SKIP() << "no collection at " << kBeyond;
  std::map<std::string, std::string> kinds = corpus::readManifest(kBeyond);
  ASSERT_FALSE(kinds.empty()) << "no MANIFEST.tsv in " << kBeyond;
  size_t packers = 0, extenders = 0;
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name + ": " + kind);
    fs::path path = kBeyond / name;
    if (!fs::is_regular_file(path)) {
      ADD_FAILURE() << "listed in MANIFEST.tsv, but missing";
      continue;
    }
    const std::string bytes = readFile(path);
    const Verdict marks = classifyBytes(name, bytes).verdict;
    const Verdict deep = classifyDeep(name, bytes).verdict;
    Believed b = believedBeyond(kind);
    auto disbelieved = kDisbelieved.find(name);
    if (disbelieved != kDisbelieved.end()) {
      SCOPED_TRACE(disbelieved->second);
      b = {"", "", "CWSDPMI", "r7"};
    }
    auto packedExtender = kPackedExtenders.find(name);
    if (packedExtender != kPackedExtenders.end()) {
      b.extender = packedExtender->second.first;
      b.extenderVersion = packedExtender->second.second;
    }

    EXPECT_EQ(deep.compId == 0 ? "" : std::string(CompressorNames[deep.compId]), b.packer);
    EXPECT_EQ(deep.version, b.version);
    EXPECT_EQ(std::string(deep.extender), b.extender);
    EXPECT_TRUE(deep.extenderVersion.starts_with(b.extenderVersion)) << deep.extenderVersion;
    EXPECT_EQ(deep.extenderVersion.empty(), b.extenderVersion.empty()) << deep.extenderVersion;
    if (!b.packer.empty()) ++packers;
    if (!b.extender.empty()) ++extenders;
    // Without --deep the DOS program's verdict: the mark's compressor or none.
    EXPECT_TRUE(marks.compId == 0 || marks.compId == deep.compId) << marks.label;
    EXPECT_TRUE(marks.extender.empty());
    if (marks.compId != 0) {
      EXPECT_EQ(deep.evidence, Evidence::mark);
    } else if (deep.compId != 0) {
      EXPECT_EQ(deep.evidence, Evidence::code);
      EXPECT_EQ(deep.label[1], CodeMark);
    }
  }
  EXPECT_EQ(packers, 48u);
  EXPECT_EQ(extenders, 28u);
}

// Each fingerprint of the table is met by a real file: none is untested
// against real bytes. A row that stands for a stub of no known release
// (EXEPACK's, the start of WWPACK's) is met where its pattern stands,
// whichever row the file is named by.
TEST(DeepCorpus, EveryFingerprintMetByARealFile) {
  if (!fs::is_directory(kCorpus) || !fs::is_directory(kStubs) || !fs::is_directory(kBeyond)) {
    GTEST_SKIP() << "no sample collections beside " << kCorpus;
  }
  std::map<std::string_view, int> met, named;
  for (const fs::path& directory : {kCorpus, kStubs, kBeyond}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.tsv") continue;
      detecttest::HeldFile held(readFile(entry.path()));
      EntryBytes code;
      if (!entryBytesOf(held.bytes, code)) continue;
      if (const CodeFingerprint* found = findEntryCode(code, held.block)) ++named[found->stub];
      const std::span<const uint8_t> span(code.bytes.data(), code.length);
      for (const CodeFingerprint& f : CodeFingerprints) {
        if (f.form == code.form && fingerprintMatches(f, span, code.entry)) {
          ++met[f.stub];
        }
      }
    }
  }
  for (const CodeFingerprint& f : CodeFingerprints) {
    EXPECT_GT(met[f.stub], 0) << f.stub;
  }
  // Every row with a release of its own names a real file.
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (!f.version.empty()) {
      EXPECT_GT(named[f.stub], 0) << f.stub;
    }
  }
}

}  // namespace
}  // namespace paksniff
