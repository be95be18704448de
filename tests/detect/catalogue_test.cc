/*
 * Checks the compressor tables and the listing labels against literal values, without opening a
 * file. The first tests tie option letters, ids, names and signature rows to one another. The
 * later ones fill Verdicts by hand and compare what renderLabel returns, or read the label a
 * ready-made verdict already carries. Ids index the name table, while signature rows are indexed
 * from zero and reported from one.
 */
#include "detect/catalogue.h"
#include "detect/label.h"

#include <gtest/gtest.h>

#include <set>

namespace paksniff {
namespace {

// The letter beside "@" in a compressor's letter set.
char optionLetter(const LetterSet& letters) {
  // Starting at 'A' skips the "@" that sits just before it in ASCII, so {'@', 'L'} gives 'L'.
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (letters.contains(c)) return c;
  }
  // A set without a capital gives "@", which maps to id 0, so a signature row lacking its letter
  // fails the comparison with its compId.
  return '@';
}

TEST(Catalogue, OptionLettersNameTheirCompressors) {
  struct Case {
    char letter;
    CompressorId id;
  };
  // Besides the twelve assigned letters, this covers unassigned capitals (B, Z), the neighbours of
  // the range ('?' and '['), lower case, which is not folded, and 0xB1, which is negative where
  // char is signed. All of these must give 0.
  const Case cases[] = {
      {'@', 0}, {'L', 1}, {'P', 2},  {'D', 3},  {'X', 4},  {'S', 5},  {'A', 6},
      {'T', 7}, {'U', 8}, {'C', 9},  {'I', 10}, {'O', 11}, {'E', 12}, {'B', 0},
      {'Z', 0}, {'[', 0}, {'?', 0},  {'l', 0},  {'\0', 0}, {static_cast<char>(0xB1), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compressorForLetter(c.letter), c.id) << "letter " << int(c.letter);
  }
  // Every id from 1 to 12 has exactly one letter.
  std::multiset<CompressorId> ids(OptionLetterMap.begin(), OptionLetterMap.end());
  // The multiset keeps repeats, so a missing letter counts 0 and a shared one 2. Id 0 is left out
  // because several letters map to it.
  for (CompressorId id = 1; id <= kCompressorCount; ++id) EXPECT_EQ(ids.count(id), 1u) << int(id);
}

TEST(Catalogue, NamesFitTheTotalsTable) {
  // This table's spelling differs from the listing label, which shows EXECUTRIX.
  EXPECT_EQ(CompressorNames[8], "EXECUTRX");
  EXPECT_EQ(CompressorNames[6], "SEA-AXE");
  EXPECT_EQ(CompressorNames[kOptlinkId], "OPTLINK");
  EXPECT_EQ(CompressorNames[kExepackId], "EXEPACK");
  for (CompressorId id = 1; id <= kCompressorCount; ++id) {
    EXPECT_FALSE(CompressorNames[id].empty());
    EXPECT_LE(CompressorNames[id].size(), 9u) << int(id);
  }
}

// Field capacities, label shapes and the one two-signature row.
TEST(Catalogue, SignatureRowsKeepTheirShapes) {
  for (size_t i = 0; i < SignatureTable.size(); ++i) {
    const SignatureEntry& row = SignatureTable[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_GE(row.firstSignature.size(), 1u);
    EXPECT_LE(row.firstSignature.size(), 18u);
    EXPECT_LE(row.secondSignature.size(), 8u);
    EXPECT_TRUE(row.letters.contains('@'));
    // With "@" already required, two bits leave exactly one other letter for optionLetter to find.
    EXPECT_EQ(row.letters.bits.count(), 2u);
    EXPECT_EQ(compressorForLetter(optionLetter(row.letters)), row.compId);
    // Index 16 is row 17, ICE. The other rows hold one space at position 0, where the header block
    // keeps a blank ahead of the file's bytes.
    if (i != 16) {
      EXPECT_EQ(row.secondSignature, " ");
      EXPECT_EQ(row.secondPosition, 0);
    }
  }
  EXPECT_EQ(SignatureTable[16].secondSignature, "\xBE\x26");
  // Positions count from one past that blank: 13 is file offset 0x0C.
  EXPECT_EQ(SignatureTable[16].secondPosition, 13);
  EXPECT_EQ(SignatureTable[13].firstSignature, "Knowledge Dynamics");
}

// The label each row's finding shows in the listing, as the DOS program
// wrote it (PKLITE's version comes from the file).
TEST(Catalogue, EachRowShowsItsLabel) {
  const char* const labels[kSignatureRows] = {
      "  LZEXE v. 0.90  ", "  LZEXE v. 0.91  ", "  LZEXE v. ?.??  ", "  PKLITE v. 1.15",
      "  PKLITE v. 1.15",  "  DIET v. 1.00   ", "  DIET v. 1.00   ", "  DIET v. 1.02   ",
      "  DIET v. 1.02   ", "  LEXEM          ", "  SHRINK         ", "  SEA-AXE        ",
      "  TINYPROG       ", "  EXECUTRIX      ", "  SCRNCH         ", "  SCRNCH         ",
      "  ICE            ",
  };
  for (size_t i = 0; i < SignatureTable.size(); ++i) {
    Verdict verdict = noCompressorVerdict();
    verdict.compId = SignatureTable[i].compId;
    verdict.version = SignatureTable[i].compId == kPkliteId ? "1.15" : std::string(SignatureTable[i].version);
    // Agrees keeps the "Not .COM" and "Not .EXE" texts out of the label.
    verdict.status = ExtensionStatus::Agrees;
    EXPECT_EQ(renderLabel(verdict), labels[i]) << "row " << i + 1;
  }
}

// The facts beside the compressor land where the listing shows them.
TEST(Catalogue, LabelsShowEveryFact) {
  struct Case {
    CompressorId id;
    const char* version;
    ExtensionStatus status;
    Evidence evidence;
    bool windows, overlay;
    const char* label;
  };
  // The first column shows 0xB1 for windows or 0xF0 for overlay, and windows wins when both are
  // set, as in the last case. The second column shows "*" for Evidence::code.
  const Case cases[] = {
      {0, "", ExtensionStatus::NotExe, Evidence::mark, false, false, "  -                Not .EXE"},
      {1, "0.91", ExtensionStatus::NotCom, Evidence::mark, false, true, "\xF0 LZEXE v. 0.91    Not .COM"},
      {2, "1.15XL", ExtensionStatus::Agrees, Evidence::mark, true, false, "\xB1 PKLITE v. 1.15XL"},
      {2, "2.01", ExtensionStatus::NotCom, Evidence::code, false, false, " *PKLITE v. 2.01  Not .COM"},
      {12, "", ExtensionStatus::Agrees, Evidence::code, true, true, "\xB1*EXEPACK       "},
  };
  for (const Case& c : cases) {
    Verdict verdict;
    verdict.compId = c.id;
    verdict.version = c.version;
    verdict.status = c.status;
    verdict.evidence = c.evidence;
    verdict.windows = c.windows;
    verdict.overlay = c.overlay;
    EXPECT_EQ(renderLabel(verdict), c.label);
  }
}

TEST(Catalogue, FixedVerdicts) {
  struct Case {
    Verdict verdict;
    CompressorId id;
    uint8_t variant;
    LetterSet letters;
    const char* label;
  };
  const Case cases[] = {
      {noCompressorVerdict(), 0, 0, {'@'}, "  -              "},
      {optlinkVerdict(), 11, 1, {'@', 'O'}, "  OPTLINK       "},
      {exepackVerdict(), 12, 1, {'@', 'E'}, "  EXEPACK       "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.verdict.compId, c.id);
    EXPECT_EQ(c.verdict.variant, c.variant);
    EXPECT_EQ(c.verdict.letters, c.letters);
    EXPECT_EQ(c.verdict.label, c.label);
    // The status stays Unset because it depends on the file's name and contents, which these
    // verdicts do not know.
    EXPECT_EQ(c.verdict.status, ExtensionStatus::Unset);
  }
}

}  // namespace
}  // namespace paksniff
