// The deep classification on small made files: where the entry point lies,
// each fingerprint found with its stub in place and not with one byte of it
// changed or with the entry point where no code can be, the matcher's
// bounds, and how a code finding sits beside the marks and the probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classify_harness.h"
#include "detect/catalogue.h"
#include "detect/entry_code.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"
#include "support/stub_fixtures.h"

namespace paksniff {
namespace {

using detecttest::blockOf;
using detecttest::classifyBytes;
using detecttest::classifyDeep;
using fixtures::comWithCode;
using fixtures::exeWithCode;
using fixtures::stubBytes;
using fixtures::withBytes;
using fixtures::withEntryFields;
using fixtures::withWord;

constexpr size_t kEntry = 0x40;

bool isExe(const CodeFingerprint& f) { return f.form == ProgramForm::exe; }
std::string nameFor(const CodeFingerprint& f) { return isExe(f) ? "X.EXE" : "X.COM"; }

// `file` with the fingerprint's header mark, and for PKLITE the lowest
// version the stub is known from in its version word.
std::string withHeaderFields(const CodeFingerprint& f, std::string file) {
  if (f.versionWordAt >= 0) file = withWord(std::move(file), f.versionWordAt, f.lowest);
  if (f.headerMarkAt >= 0) file = withBytes(std::move(file), f.headerMarkAt, f.headerMark);
  return file;
}

// A file of the fingerprint's form with its stub at the entry point.
std::string stubFile(const CodeFingerprint& f, std::string stub) {
  return withHeaderFields(f, isExe(f) ? exeWithCode(stub, kEntry, f.offset) : comWithCode(stub));
}
std::string stubFile(const CodeFingerprint& f) { return stubFile(f, stubBytes(f.pattern)); }

// The version the file of each stub shows, written out: PKLITE's from the
// lowest version word the stub is known from, "?.??" for an LZEXE, PKLITE or
// DIET stub that proves none, nothing for the others that prove none.
struct StubVersion {
  std::string_view stub;
  const char* version;
};
constexpr StubVersion kStubVersions[] = {
    {"LZEXE 0.90", "0.90"},
    {"LZEXE 0.91", "0.91"},
    {"LZEXE 0.91e", "0.91e"},
    {"PKLITE EXE 1.00-1.05", "1.00"},
    {"PKLITE EXE 1.12-1.13", "1.12"},
    {"PKLITE EXE 1.14-1.20", "1.14"},
    {"PKLITE EXE 1.20, exit by 4C", "1.20"},
    {"PKLITE EXE 1.50-2.01", "1.20"},
    {"PKLITE COM 1.00-1.12", "1.00"},
    {"PKLITE COM 1.14", "1.14"},
    {"DIET EXE", "?.??"},
    {"DIET EXE, newer", "?.??"},
    {"SCRNCH COM", ""},
    {"EXEPACK 4.06", "4.06"},
    {"EXEPACK 4.00", "4.00"},
    {"EXEPACK 3.65", "3.65"},
    {"EXEPACK 3.69", "3.69"},
    {"EXEPACK", ""},
    {"EXEPACK, mov bp,ax first", ""},
    {"OPTLINK 1.0", "1.0"},
    {"UPX EXE", "0.82"},
    {"UPX COM", "0.81-1.20"},
    {"aPACK EXE", "0.90-0.99"},
    {"aPACK COM", "0.98-0.99"},
    {"WWPACK 3.05c4", "3.05c4"},
    {"WWPACK", ""},
    {"PRO-PACK EXE", ""},
};

std::string expectedVersion(const CodeFingerprint& f) {
  for (const StubVersion& v : kStubVersions) {
    if (v.stub == f.stub) return v.version;
  }
  ADD_FAILURE() << "no version written out for the stub " << f.stub;
  return "?";
}

// The fingerprint the bytes of a whole file show at its entry point.
const CodeFingerprint* foundIn(const std::string& file) {
  detecttest::HeldFile held(file);
  return findEntryCode(held.bytes);
}

// A changed stub is no longer `f`'s; at most a more general row of the same
// compressor further down the table still takes it (EXEPACK's stub of no
// known release, WWPACK's start alone).
void expectNotFoundAs(const CodeFingerprint& f, const std::string& file, const std::string& what) {
  const CodeFingerprint* found = foundIn(file);
  EXPECT_NE(found, &f) << what;
  if (found != nullptr) {
    EXPECT_EQ(found->compId, f.compId) << what << ": " << found->stub;
    EXPECT_GT(found, &f) << what << ": " << found->stub;
  }
}

TEST(LocateEntry, EntryPointsOfEachForm) {
  struct Case {
    const char* what;
    std::string file;
    std::optional<int64_t> entry;
  };
  const std::string exe = fixtures::plainExe(1024);
  const Case cases[] = {
      {"COM image", fixtures::plainCom(100), 0},
      {"EXE at the image start", exe, 0x20},
      {"CS FFF0, IP 0100: the image start", withEntryFields(exe, 8, 0xFFF0, 0x100), 0x80},
      {"CS and IP into the image", withEntryFields(exe, 2, 0x0030, 0x0005), 0x325},
      {"the last byte of the file", withEntryFields(exe, 2, 0x3D, 0x0F), 1023},
      {"at the end of the file", withEntryFields(exe, 2, 0x3E, 0), std::nullopt},
      {"far past the end", withEntryFields(exe, 2, 0x7FFF, 0xFFFF), std::nullopt},
      {"in the header (CS -1)", withEntryFields(exe, 2, 0xFFFF, 0), std::nullopt},
      {"most negative CS", withEntryFields(exe, 2, 0x8000, 0xFFFF), std::nullopt},
      {"header larger than the file", withEntryFields(exe, 0xFFFF, 0, 0), std::nullopt},
      {"header fields missing", std::string("MZ\x10\x00\x01\x00\x00\x00\x02\x00", 10),
       std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<EntryPoint> at = locateEntry(blockOf(c.file));
    ASSERT_EQ(at.has_value(), c.entry.has_value()) << c.what;
    if (at) {
      EXPECT_EQ(at->entry, *c.entry) << c.what;
      EXPECT_EQ(at->form, c.file[0] == 'M' ? ProgramForm::exe : ProgramForm::com) << c.what;
    }
  }
}

// The matcher over a bare span: the EXEPACK pattern starts two bytes before
// the entry, so it needs those and its 32 bytes to lie in the span.
TEST(MatchEntryCode, PatternMustLieWithinTheBytes) {
  // The last one: no row after it takes a part of its stub.
  const CodeFingerprint* exepack = nullptr;
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (f.compId == kExepackId && f.offset < 0) exepack = &f;
  }
  ASSERT_NE(exepack, nullptr);
  const std::string stub = stubBytes(exepack->pattern);
  const size_t before = static_cast<size_t>(-exepack->offset);
  auto span = [](const std::string& s, size_t n) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), n);
  };
  const ProgramForm exe = ProgramForm::exe;
  EXPECT_EQ(matchEntryCode(span(stub, stub.size()), before, exe), exepack);
  EXPECT_EQ(matchEntryCode(span(stub, stub.size() - 1), before, exe), nullptr) << "cut short";
  EXPECT_EQ(matchEntryCode(span(stub, stub.size()), before, ProgramForm::com), nullptr);
  const std::string shifted = stub.substr(1);  // only one byte before the entry
  EXPECT_EQ(matchEntryCode(span(shifted, shifted.size()), before - 1, exe), nullptr);
  for (size_t entry : {size_t{0}, stub.size(), stub.size() + 1, SIZE_MAX - 1, SIZE_MAX}) {
    EXPECT_EQ(matchEntryCode(span(stub, stub.size()), entry, exe), nullptr) << entry;
  }
  EXPECT_EQ(matchEntryCode(std::span<const uint8_t>(), 0, exe), nullptr);
}

// One case per fingerprint of the table, each in all its ways.
TEST(CodeFingerprints, EachFoundWithItsStubOnly) {
  for (const CodeFingerprint& f : CodeFingerprints) {
    SCOPED_TRACE(std::string(f.stub));
    const std::string file = stubFile(f);
    const std::string name = nameFor(f);

    // In place: found with the compressor, its letters, the code mark and
    // the version; counted; and invisible to the marks.
    EXPECT_EQ(foundIn(file), &f);
    auto deep = classifyDeep(name, file);
    EXPECT_EQ(deep.verdict.compId, f.compId);
    EXPECT_EQ(deep.verdict.evidence, Evidence::code);
    ASSERT_GE(deep.verdict.label.size(), 16u);
    EXPECT_EQ(deep.verdict.label[0], ' ');
    EXPECT_EQ(deep.verdict.label[1], CodeMark);
    const std::string_view shown = LabelForms[f.compId].name;
    EXPECT_EQ(deep.verdict.label.substr(2, shown.size()), shown);
    EXPECT_EQ(deep.verdict.version, expectedVersion(f));
    EXPECT_NE(deep.verdict.label.find(expectedVersion(f)), std::string::npos)
        << deep.verdict.label;
    // A packer beyond the twelve has no letter: only "/C" alone chooses it.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      EXPECT_EQ(deep.verdict.letters.contains(letter), compressorForLetter(letter) == f.compId)
          << letter;
    }
    EXPECT_TRUE(deep.verdict.letters.contains('@'));
    EXPECT_EQ(deep.tally[f.compId], 1);
    EXPECT_EQ(deep.tally[tally::compressedTotal], 1);
    EXPECT_EQ(deep.tally[tally::agreeingFiles], 1);
    auto marks = classifyBytes(name, file);
    EXPECT_EQ(marks.verdict.compId, 0);
    EXPECT_EQ(marks.tally[0], 1) << "without --deep: uncompressed";
    EXPECT_EQ(marks.tally[f.compId], 0);

    // Any one byte of the stub changed (wildcards aside), or of its header
    // mark: not this stub.
    const std::string stub = stubBytes(f.pattern);
    for (size_t i = 0; i < stub.size(); ++i) {
      if (f.pattern[3 * i] == '?') continue;
      std::string changed = stub;
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      expectNotFoundAs(f, stubFile(f, changed), "byte " + std::to_string(i));
    }
    for (size_t i = 0; i < f.headerMark.size(); ++i) {
      std::string changed = file;
      changed[static_cast<size_t>(f.headerMarkAt) + i] ^= 0x01;
      expectNotFoundAs(f, changed, "header mark byte " + std::to_string(i));
    }

    // The file ends one byte before the stub does.
    size_t stubEnd = (isExe(f) ? kEntry + f.offset : 0) + stub.size();
    expectNotFoundAs(f, file.substr(0, stubEnd - 1), "cut short");

    if (isExe(f)) {
      // The entry point past the end of the file: CS:IP one paragraph beyond it.
      uint16_t beyond = static_cast<uint16_t>((file.size() - 32) / 16 + 1);
      EXPECT_EQ(classifyDeep(name, withEntryFields(file, 2, beyond, 0)).verdict.compId, 0)
          << "entry past the end";
      // The stub inside an EXE header of eight paragraphs, CS:IP pointing
      // back at it: the header is no code.
      std::string inHeader = withEntryFields(fixtures::plainExe(1024), 8, 0xFFFB, 0);
      inHeader = withHeaderFields(f, withBytes(std::move(inHeader), 0x30 + f.offset, stub));
      ASSERT_FALSE(locateEntry(blockOf(inHeader)).has_value());
      EXPECT_EQ(classifyDeep(name, inHeader).verdict.compId, 0) << "entry in the header";
      // Without the EXE mark the file is a COM image starting at offset 0.
      EXPECT_EQ(classifyDeep("X.COM", "ZM" + file.substr(2)).verdict.compId, 0) << "no MZ";
    } else {
      // The same bytes behind an EXE header are not a COM image.
      std::string exe = exeWithCode(stubBytes(f.pattern), kEntry);
      EXPECT_EQ(classifyDeep("X.EXE", exe).verdict.compId, 0) << "COM stub in an EXE";
    }
  }
}

// A PKLITE version word outside the versions the stub is known from is not
// believed: the label shows "?.??". Within them, the label shows the word:
// the lowest with the flags of extra compression and the large extractor,
// and the highest, as written out here.
TEST(CodeFingerprints, PkliteVersionWordBelievedOnlyWhenItFitsTheStub) {
  struct Bounds {
    std::string_view stub;
    const char* lowestWithFlags;
    const char* highest;
  };
  const Bounds bounds[] = {
      {"PKLITE EXE 1.00-1.05", " *PKLITE v. 1.00XL", " *PKLITE v. 1.11"},
      {"PKLITE EXE 1.12-1.13", " *PKLITE v. 1.12XL", " *PKLITE v. 1.13"},
      {"PKLITE EXE 1.14-1.20", " *PKLITE v. 1.14XL", " *PKLITE v. 1.20"},
      {"PKLITE EXE 1.20, exit by 4C", " *PKLITE v. 1.20XL", " *PKLITE v. 2.99"},
      {"PKLITE EXE 1.50-2.01", " *PKLITE v. 1.20XL", " *PKLITE v. 2.99"},
      {"PKLITE COM 1.00-1.12", " *PKLITE v. 1.00XL", " *PKLITE v. 1.13"},
      {"PKLITE COM 1.14", " *PKLITE v. 1.14XL", " *PKLITE v. 2.99"},
  };
  size_t checked = 0;
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (f.versionWordAt < 0) continue;
    SCOPED_TRACE(std::string(f.stub));
    const Bounds* b = nullptr;
    for (const Bounds& candidate : bounds) {
      if (candidate.stub == f.stub) b = &candidate;
    }
    ASSERT_NE(b, nullptr) << "no labels written out for this stub";
    ++checked;
    std::string file = stubFile(f);
    auto withVersion = [&](uint16_t word) {
      return classifyDeep(nameFor(f), withWord(file, f.versionWordAt, word)).verdict.label;
    };
    EXPECT_EQ(withVersion(f.lowest | 0x3000), b->lowestWithFlags);
    EXPECT_EQ(withVersion(f.highest), b->highest);
    EXPECT_EQ(withVersion(static_cast<uint16_t>(f.lowest - 1)), " *PKLITE v. ?.??");
    EXPECT_EQ(withVersion(static_cast<uint16_t>(f.highest + 1)), " *PKLITE v. ?.??");
  }
  EXPECT_EQ(checked, std::size(bounds)) << "a stub written out here is no longer in the table";
}

const CodeFingerprint& firstOf(CompressorId id) {
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (f.compId == id) return f;
  }
  return CodeFingerprints[0];
}

const CodeFingerprint& named(std::string_view stub) {
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (f.stub == stub) return f;
  }
  ADD_FAILURE() << "no fingerprint " << stub;
  return CodeFingerprints[0];
}

// A 2048-byte EXE with an EXEPACK stub at its entry (by default the one of
// no known release), and the trailer when asked.
std::string exepackStubFile(bool trailer, std::string_view stub = "EXEPACK") {
  const CodeFingerprint& f = named(stub);
  std::string file =
      withHeaderFields(f, exeWithCode(stubBytes(f.pattern), kEntry, f.offset, 2048));
  if (trailer) file = withBytes(std::move(file), 1800, fixtures::kExepackTrailer);
  return file;
}

TEST(DeepExepack, TrailerBelievedOnlyBesideTheStub) {
  struct Case {
    const char* what;
    std::string file;
    Options options;
    CompressorId marks, deep;
    const char* deepLabel;
  };
  Options noExepack;
  noExepack.exepackTesting = false;
  std::string optlinkWithTrailer =
      withBytes(fixtures::optlinkFile(2048), 1800, fixtures::kExepackTrailer);
  const Case cases[] = {
      {"trailer as data, no stub", fixtures::exepackFile(), {}, kExepackId, 0,
       "  -              "},
      {"stub and trailer", exepackStubFile(true), {}, kExepackId, kExepackId,
       "  EXEPACK       "},
      {"stub, no trailer", exepackStubFile(false), {}, 0, kExepackId, " *EXEPACK       "},
      {"stub, EXEPACK testing off", exepackStubFile(true), noExepack, 0, 0,
       "  -              "},
      {"OPTLINK with a stray trailer", optlinkWithTrailer, {}, kExepackId, kOptlinkId,
       "  OPTLINK       "},
      // The trailer's verdict takes the release the stub tells.
      {"4.06 stub and trailer", exepackStubFile(true, "EXEPACK 4.06"), {}, kExepackId,
       kExepackId, "  EXEPACK v. 4.06"},
      {"4.00 stub, no trailer", exepackStubFile(false, "EXEPACK 4.00"), {}, 0, kExepackId,
       " *EXEPACK v. 4.00"},
      {"3.65 stub and trailer", exepackStubFile(true, "EXEPACK 3.65"),
       {}, kExepackId, kExepackId, "  EXEPACK v. 3.65"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classifyBytes("X.EXE", c.file, c.options).verdict.compId, c.marks);
    auto deep = classifyDeep("X.EXE", c.file, c.options);
    EXPECT_EQ(deep.verdict.compId, c.deep);
    EXPECT_EQ(deep.verdict.label, c.deepLabel);
    EXPECT_EQ(deep.tally[tally::compressedTotal], c.deep != 0 ? 1 : 0);
    EXPECT_EQ(deep.tally[kExepackId], c.deep == kExepackId ? 1 : 0);
  }
}

TEST(DeepClassify, MarksComeFirstAndTheLabelKeepsItsTexts) {
  const CodeFingerprint& lzexe = firstOf(1);
  const CodeFingerprint& diet = firstOf(3);
  // A DIET stub at the entry of a file with the LZ91 mark: the mark's verdict.
  std::string marked = withBytes(stubFile(diet), 0x1C, "LZ91");
  auto both = classifyDeep("X.EXE", marked);
  EXPECT_EQ(both.verdict.compId, 1);
  EXPECT_EQ(both.verdict.evidence, Evidence::mark);
  EXPECT_EQ(both.verdict.label, "  LZEXE v. 0.91  ");

  // A code finding of an EXE named .COM, then with bytes appended.
  std::string file = stubFile(lzexe);
  auto misnamed = classifyDeep("X.COM", file);
  EXPECT_EQ(misnamed.verdict.status, ExtensionStatus::NotCom);
  EXPECT_EQ(misnamed.verdict.label, " *LZEXE v. 0.90    Not .COM");
  EXPECT_EQ(misnamed.tally[tally::notComFiles], 1);
  auto overlay = classifyDeep("X.EXE", file + std::string(100, '\0'));
  EXPECT_EQ(overlay.verdict.label, "\xF0*LZEXE v. 0.90  ");
  EXPECT_EQ(overlay.tally[tally::overlayFiles], 1);

  // A COM stub in a file named .EXE.
  auto notExe = classifyDeep("X.EXE", stubFile(firstOf(9)));
  EXPECT_EQ(notExe.verdict.label, " *SCRNCH           Not .EXE");
  EXPECT_EQ(notExe.tally[tally::notExeFiles], 1);
}

// The entry bytes come from what was read when they lie there: deep mode
// reads again only for an entry outside the header block and the EXEPACK
// window, and then once.
TEST(DeepClassify, EntryBytesReadOnlyWhenNotReadAlready) {
  const CodeFingerprint& lzexe = firstOf(1);
  struct Case {
    const char* what;
    std::string file;
    bool exepackTesting;
    int extraReads;
  };
  const std::string stub = stubBytes(lzexe.pattern);
  const Case cases[] = {
      {"COM image", comWithCode(stubBytes(firstOf(9).pattern)), true, 0},
      {"entry in the header block", exeWithCode(stub, 0x100), true, 0},
      {"entry in the EXEPACK window", exeWithCode(stub, 180000, 0, 200000), true, 0},
      // Read once for the code, which the OPTLINK probe at the same entry
      // then takes instead of a read of its own.
      {"entry before the window", exeWithCode(stub, 60000, 0, 200000), true, 0},
      {"no EXEPACK window", exeWithCode(stub, 60000, 0, 200000), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.exepackTesting = c.exepackTesting;
    auto marks = classifyBytes("X", c.file, options);
    auto deep = classifyDeep("X", c.file, options);
    EXPECT_NE(deep.verdict.compId, 0);
    EXPECT_EQ(deep.readCalls, marks.readCalls + c.extraReads);
  }
}

// A file that shrank after its size was taken: the entry its header gives
// now lies past its end, and the read there finds nothing.
TEST(DeepClassify, EntryBytesTheFileNoLongerHasAreNoFinding) {
  std::string file = exeWithCode(stubBytes(firstOf(1).pattern), 60000, 0, 70000);
  for (bool exepackTesting : {true, false}) {
    Options options;
    options.exepackTesting = exepackTesting;
    auto r = classifyBytes("X.EXE", file.substr(0, 50000), options,
                           [](VirtualPlatform& platform, const std::string& path) {
                             platform.reportSize(path, 70000);
                           },
                           true);
    EXPECT_EQ(r.verdict.compId, 0) << exepackTesting;
    EXPECT_EQ(r.tally[0], 1) << exepackTesting;
  }
}

}  // namespace
}  // namespace paksniff
