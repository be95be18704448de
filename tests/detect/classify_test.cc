#include "detect/classify.h"

#include <gtest/gtest.h>

#include <vector>

#include "classify_harness.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using detecttest::Classified;
namespace fx = fixtures;

const std::string kNone = "  -              ";

TEST(FindBytes, FirstOccurrenceWithinTheData) {
  struct Case {
    std::string data;
    std::string pattern;
    int32_t expected;
  };
  const Case cases[] = {
      {"MZ\x90\x00", "MZ", 0},
      {"xMZ", "MZ", 1},
      {"ZM", "MZ", -1},
      {"M", "MZ", -1},        // data shorter than the pattern
      {"", "MZ", -1},
      {"abc", "", -1},        // an empty pattern is never found
      {"aaab", "aab", 1},     // a partial match does not skip the next start
      {"abcab", "ab", 0},
      {"xxPacked", "Packed", 2},  // ends on the last byte
      {"xxPacke", "Packed", -1},  // would end one byte past the data
      {"mz", "MZ", -1},       // no folding of case
      {std::string("\0\0\x01", 3), std::string("\0\x01", 2), 1},
  };
  for (const Case& c : cases) {
    // Exact-size copies, so a read past either end is caught.
    std::vector<uint8_t> data(c.data.begin(), c.data.end());
    std::vector<uint8_t> pattern(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(findBytes(data.data(), data.size(), pattern.data(), pattern.size()), c.expected)
        << "'" << c.data << "' / '" << c.pattern << "'";
  }
}

// Longer data, searched many starts at a time: every place of the pattern,
// a near miss that has its first and last byte, a second occurrence.
TEST(FindBytes, FirstOccurrenceAnywhereInLongData) {
  const std::string pattern = "L\xCD!Packed file is corrupt";
  // First and last byte right, one inside wrong: at the second and the
  // next to last place.
  const std::string nearMiss =
      std::string("LX!Packed file is corrupt") + "L\xCD!Packed file is corruPt";
  for (size_t length : {pattern.size(), pattern.size() + 1, size_t{40}, size_t{100}}) {
    for (size_t place = 0; place + pattern.size() <= length; ++place) {
      std::string text(length, 'L');
      text.replace(place, pattern.size(), pattern);
      if (place + 2 * pattern.size() <= length) {
        text.replace(place + pattern.size(), pattern.size(), pattern);
      }
      if (place >= nearMiss.size()) text.replace(0, nearMiss.size(), nearMiss);
      std::vector<uint8_t> data(text.begin(), text.end());
      std::vector<uint8_t> want(pattern.begin(), pattern.end());
      EXPECT_EQ(findBytes(data.data(), data.size(), want.data(), want.size()),
                static_cast<int32_t>(place))
          << "length " << length << ", at " << place;
      // Cut one byte short of it: no longer found.
      EXPECT_EQ(findBytes(data.data(), place + pattern.size() - 1, want.data(), want.size()), -1)
          << "length " << length << ", at " << place;
    }
  }
  std::vector<uint8_t> ones(100, 'L');
  const uint8_t one = 'L', other = 'x';
  EXPECT_EQ(findBytes(ones.data(), ones.size(), &one, 1), 0);
  EXPECT_EQ(findBytes(ones.data(), ones.size(), &other, 1), -1);
}

// Several patterns in one pass: each found where the byte search finds it
// alone, at every place of data of every length about the 16-byte steps,
// and none of them in data cut one byte short of it.
TEST(FindEach, EachPatternWhereTheByteSearchFindsIt) {
  const std::string_view patterns[] = {"PMODE/W v", std::string_view("ID\0\0", 4), "go", "UPX!"};
  for (size_t length : {size_t{2}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{100}}) {
    for (size_t k = 0; k < std::size(patterns); ++k) {
      const std::string_view p = patterns[k];
      for (size_t place = 0; place + p.size() <= length; ++place) {
        std::string text(length, 'P');  // the first byte of one pattern everywhere
        text.replace(place, p.size(), p);
        const auto* data = reinterpret_cast<const uint8_t*>(text.data());
        uint32_t expected = 0;
        for (size_t j = 0; j < std::size(patterns); ++j) {
          const auto* want = reinterpret_cast<const uint8_t*>(patterns[j].data());
          if (findBytes(data, text.size(), want, patterns[j].size()) >= 0) expected |= 1u << j;
        }
        EXPECT_EQ(expected >> k & 1, 1u);
        EXPECT_EQ(findEach(data, text.size(), patterns, std::size(patterns)), expected)
            << "length " << length << ", " << p << " at " << place;
        EXPECT_EQ(findEach(data, place + p.size() - 1, patterns, std::size(patterns)) >> k & 1, 0u)
            << "cut short: length " << length << ", " << p << " at " << place;
      }
    }
  }
  EXPECT_EQ(findEach(nullptr, 0, patterns, std::size(patterns)), 0u);
}

TEST(Classify, EverySignatureRow) {
  struct Case {
    int row;
    CompressorId id;
    uint8_t variant;
    char letter;
    std::string label;
  };
  const Case cases[] = {
      {1, 1, 1, 'L', "  LZEXE v. 0.90  "},  {2, 1, 2, 'L', "  LZEXE v. 0.91  "},
      {3, 1, 3, 'L', "  LZEXE v. ?.??  "},  {4, 2, 1, 'P', "  PKLITE v. 0.00"},
      {5, 2, 2, 'P', "  PKLITE v. 0.00"},   {6, 3, 1, 'D', "  DIET v. 1.00   "},
      {7, 3, 2, 'D', "  DIET v. 1.00   "},  {8, 3, 1, 'D', "  DIET v. 1.02   "},
      {9, 3, 2, 'D', "  DIET v. 1.02   "},  {10, 4, 1, 'X', "  LEXEM          "},
      {11, 5, 1, 'S', "  SHRINK         "}, {12, 6, 1, 'A', "  SEA-AXE        "},
      {13, 7, 1, 'T', "  TINYPROG       "}, {14, 8, 1, 'U', "  EXECUTRIX      "},
      {15, 9, 1, 'C', "  SCRNCH         "}, {16, 9, 2, 'C', "  SCRNCH         "},
      {17, 10, 1, 'I', "  ICE            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    std::string name = fx::signatureFileIsCom(c.row) ? "P.COM" : "P.EXE";
    Classified r = classifyBytes(name, fx::signatureFile(c.row));
    EXPECT_EQ(r.verdict.compId, c.id);
    EXPECT_EQ(r.verdict.variant, c.variant);
    EXPECT_EQ(r.verdict.letters, (LetterSet{'@', c.letter}));
    EXPECT_EQ(r.verdict.label, c.label);
    EXPECT_EQ(r.verdict.status, ExtensionStatus::Agrees);
    EXPECT_EQ(r.tally[c.id], 1);
    EXPECT_EQ(r.tally[tally::compressedTotal], 1);
    EXPECT_EQ(r.tally[tally::agreeingFiles], 1);
  }
}

// Where several rows could match, the earliest row decides.
TEST(Classify, EarlierRowsShadowLaterOnes) {
  struct Case {
    const char* what;
    std::string bytes;
    CompressorId id;
    uint8_t variant;
    std::string label;
  };
  std::string exe = fx::plainExe(2048);
  std::string com = fx::plainCom(2048);
  const Case cases[] = {
      {"LZ09 also holds LZ", fx::withBytes(exe, 0x1C, "LZ09"), 1, 1, "  LZEXE v. 0.90  "},
      {"LZ91 also holds LZ", fx::withBytes(exe, 0x1C, "LZ91"), 1, 2, "  LZEXE v. 0.91  "},
      {"LZ then other digits", fx::withBytes(exe, 0x1C, "LZ10"), 1, 3, "  LZEXE v. ?.??  "},
      {"PK at 0x1E and 0x2E", fx::withBytes(fx::withBytes(exe, 0x1E, "PK"), 0x2E, "PK"), 2, 1,
       "  PKLITE v. 0.00"},
      {"dlz at 0x23 and 0x57", fx::withBytes(fx::withBytes(exe, 0x23, "dlz"), 0x57, "dlz"), 3, 1,
       "  DIET v. 1.02   "},
      {"SCRNCH at 0 whatever stands at 0x200", fx::withBytes(fx::signatureFile(15), 0x200, "zz"), 9,
       1, "  SCRNCH         "},
      {"SCRNCH at 0 and 0x200", fx::withBytes(fx::signatureFile(15), 0x200, "\xEB\x13\x73\x43"), 9,
       1, "  SCRNCH         "},
      {"LZ before PK at 0x1E", fx::withBytes(exe, 0x1C, "LZPK"), 1, 3, "  LZEXE v. ?.??  "},
      {"SHRINK start and LZ at 0x1C", fx::withBytes(fx::signatureFile(11), 0x1C, "LZ"), 1, 3,
       "  LZEXE v. ?.??  "},
      {"EXECUTRIX before SCRNCH at 0x200",
       fx::withBytes(fx::withBytes(com, 0x215, "Knowledge Dynamics"), 0x200, "\xEB\x13\x73\x43"), 8,
       1, "  EXECUTRIX      "},
      {"EB 0A without BE 26 is not ICE", fx::withBytes(com, 0, "\xEB\x0A"), 0, 0, kNone},
      {"BE 26 at 0x0C without EB 0A", fx::withBytes(com, 0x0C, "\xBE\x26"), 0, 0, kNone},
      {"knowledge dynamics in lower case", fx::withBytes(com, 0x215, "knowledge dynamics"), 0, 0,
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Classified r = classifyBytes("F", c.bytes);
    EXPECT_EQ(r.verdict.compId, c.id);
    EXPECT_EQ(r.verdict.variant, c.variant);
    EXPECT_EQ(r.verdict.label, c.label);
  }
}

// A signature counts only when the file holds all of its bytes.
TEST(Classify, SignaturesMustEndWithinTheFile) {
  const std::string text = "Knowledge Dynamics";
  struct Case {
    size_t size;
    CompressorId id;
  };
  // The text starts at 0x215 = 533; the file is cut after `size` bytes.
  const Case cases[] = {{533 + 18, 8}, {533 + 17, 0}, {533 + 12, 0}, {600, 8}};
  for (const Case& c : cases) {
    std::string bytes = fx::withBytes(fx::plainCom(600), 0x215, text).substr(0, c.size);
    EXPECT_EQ(classifyBytes("E.COM", bytes).verdict.compId, c.id) << c.size;
  }
  // One byte is enough for no signature at all, and the sentinel is no file byte.
  EXPECT_EQ(classifyBytes("E.COM", "\xEB").verdict.compId, 0);
  EXPECT_EQ(classifyBytes("E.COM", " ").verdict.compId, 0);
  // A file past 1023 bytes is judged by its first 1023 bytes.
  std::string big = fx::withBytes(fx::plainExe(5000), 0x1C, "LZ91");
  EXPECT_EQ(classifyBytes("B.EXE", big).verdict.variant, 2);
}

TEST(Classify, ExtensionStatusAndMisnamedTexts) {
  struct Case {
    std::string name;
    std::string bytes;
    ExtensionStatus status;
    std::string label;
  };
  std::string lz91Exe = fx::signatureFile(2);
  std::string lz91Label = "  LZEXE v. 0.91  ";
  const Case cases[] = {
      {"X.EXE", "", ExtensionStatus::NotExe, kNone + "  Not .EXE"},
      {"Y.EXE", fx::signatureFile(11), ExtensionStatus::NotExe,
       std::string("  SHRINK         ") + "  Not .EXE"},
      {"Z.COM", lz91Exe, ExtensionStatus::NotCom, lz91Label + "  Not .COM"},
      {"z.com", lz91Exe, ExtensionStatus::NotCom, lz91Label + "  Not .COM"},
      {"Z.Com", lz91Exe, ExtensionStatus::NotCom, lz91Label + "  Not .COM"},
      {"Z.EXE", lz91Exe, ExtensionStatus::Agrees, lz91Label},
      {"W", lz91Exe, ExtensionStatus::Agrees, lz91Label},
      {"W", fx::plainCom(), ExtensionStatus::Agrees, kNone},
      {"C.COM", fx::plainCom(), ExtensionStatus::Agrees, kNone},
      {"M.EXE", "M", ExtensionStatus::NotExe, kNone + "  Not .EXE"},
      {"S.EXE", fx::withBytes(fx::plainExe(), 0, "ZM"), ExtensionStatus::NotExe,
       kNone + "  Not .EXE"},
      {"D.BAT", fx::plainCom(), ExtensionStatus::Agrees, kNone},
      {"D.BAT", fx::plainExe(), ExtensionStatus::Agrees, kNone},
      // The extension runs from the first dot, four characters at most,
      // of the last path component.
      {"LONG.COMMAND", fx::plainExe(), ExtensionStatus::NotCom, kNone + "  Not .COM"},
      {"A.B.COM", fx::plainExe(), ExtensionStatus::Agrees, kNone},
      {"C:\\DIR.COM\\PROG", fx::plainExe(), ExtensionStatus::Agrees, kNone},
      {"C:\\DIR\\PROG.EXE", fx::plainCom(), ExtensionStatus::NotExe, kNone + "  Not .EXE"},
      {"P.COM", fx::pkliteFile(0x01, 15), ExtensionStatus::NotCom, "  PKLITE v. 1.15  Not .COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name classified is the case's; the file opened has one DOS can
    // hold.
    VirtualPlatform platform;
    platform.addFile("C:\\FILE", c.bytes);
    auto file = platform.openRead("C:\\FILE");
    ASSERT_TRUE(file);
    Verdict verdict;
    Tally tally;
    classifyFile(c.name, *file, Options{}, verdict, tally);
    EXPECT_EQ(verdict.status, c.status);
    EXPECT_EQ(verdict.label, c.label);
    EXPECT_EQ(tally[c.status], 1);
    EXPECT_EQ(tally[tally::notComFiles] + tally[tally::notExeFiles] + tally[tally::agreeingFiles],
              1);
  }
}

// OPTLINK and EXEPACK assign their whole label: no misnamed text, yet the
// status and its counter stand.
TEST(Classify, ProbeVerdictsReplaceTheMisnamedText) {
  struct Case {
    std::string bytes;
    CompressorId id;
    std::string label;
  };
  const Case cases[] = {
      {fx::optlinkFile(), 11, "  OPTLINK       "},
      {fx::exepackFile(), 12, "  EXEPACK       "},
  };
  for (const Case& c : cases) {
    Classified r = classifyBytes("P.COM", c.bytes);
    EXPECT_EQ(r.verdict.compId, c.id);
    EXPECT_EQ(r.verdict.label, c.label);
    EXPECT_EQ(r.verdict.status, ExtensionStatus::NotCom);
    EXPECT_EQ(r.tally[tally::notComFiles], 1);
    EXPECT_EQ(r.tally[c.id], 1);
    EXPECT_EQ(r.tally[tally::compressedTotal], 1);
  }
}

TEST(Classify, WhichProbesRun) {
  // A table match stops the OPTLINK and EXEPACK probes.
  std::string lzWithTrailer = fx::withBytes(fx::signatureFile(2), 1500, fx::kExepackTrailer);
  EXPECT_EQ(classifyBytes("L.EXE", lzWithTrailer).verdict.compId, 1);

  // Both OPTLINK and EXEPACK: EXEPACK is found last and wins.
  std::string both = fx::withBytes(fx::optlinkFile(), 1500, fx::kExepackTrailer);
  EXPECT_EQ(classifyBytes("B.EXE", both).verdict.compId, 12);

  // With EXEPACK testing off, only OPTLINK can still be found.
  Options noExepack;
  noExepack.exepackTesting = false;
  Classified off = classifyBytes("E.EXE", fx::exepackFile(), noExepack);
  EXPECT_EQ(off.verdict.compId, 0);
  EXPECT_EQ(off.readCalls, 1);  // the header block only
  EXPECT_EQ(classifyBytes("B.EXE", both, noExepack).verdict.compId, 11);

  // No EXE mark: no probe at all, and the file is read once.
  Classified com =
      classifyBytes("C.COM", fx::withBytes(fx::plainCom(3000), 2000, fx::kExepackTrailer));
  EXPECT_EQ(com.verdict.compId, 0);
  EXPECT_EQ(com.readCalls, 1);
  EXPECT_EQ(com.seekCalls, 0);
  // ...nor the overlay and WINDOWS marks, whatever its bytes say.
  std::string fakeHeader = fx::withBytes(fx::withLong(fx::plainCom(300), 0x3C, 0x80), 0x80, "NE");
  EXPECT_EQ(classifyBytes("C.COM", fakeHeader).verdict.label, kNone);
}

// Header fields come from the bytes already read: a plain EXE costs the
// header read and one read of the EXEPACK window, whatever its size; the
// entry point and a new header are taken from either when they lie there.
TEST(Classify, ReadsEachFileInFewCalls) {
  struct Case {
    const char* what;
    std::string bytes;
    int reads;
    int seeks;
  };
  const Case cases[] = {
      {"small EXE", fx::plainExe(600), 2, 1},
      {"EXE of 40,000 bytes", fx::plainExe(40000), 2, 1},
      {"EXE of 200,000 bytes", fx::plainExe(200000), 2, 1},
      {"WINDOWS header in the block", fx::windowsFile(), 2, 1},
      {"WINDOWS header past the block, in the window",
       fx::withBytes(fx::withLong(fx::plainExe(8192), 0x3C, 0x1000), 0x1000, "NE"), 2, 1},
      {"WINDOWS header before a 200,000-byte window",
       fx::withBytes(fx::withLong(fx::plainExe(200000), 0x3C, 0x1000), 0x1000, "NE"), 3, 2},
      {"OPTLINK entry past the block, in the window",
       fx::withBytes(fx::withWord(fx::plainExe(8192), 0x14, 0x1000), 0x1020,
                     std::string("\x87\xC0\x00\x00\x40\x00\x02\x00", 8)),
       2, 1},
      {"entry and new header past the end",
       fx::withLong(fx::withWord(fx::plainExe(4000), 0x14, 0x5000), 0x3C, 3999), 2, 1},
      {"entry past a 200,000-byte window", fx::withWord(fx::plainExe(200000), 0x16, 0x100), 3, 2},
      {"LZEXE file", fx::signatureFile(1), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Classified r = classifyBytes("F.EXE", c.bytes);
    EXPECT_EQ(r.readCalls, c.reads);
    EXPECT_EQ(r.seekCalls, c.seeks);
  }
}

TEST(Classify, AFailedHeaderReadChangesNothing) {
  Verdict before;
  before.compId = 7;
  before.label = "  previous";
  before.status = ExtensionStatus::NotCom;
  struct Case {
    const char* what;
    std::function<void(VirtualPlatform&, const std::string&)> setup;
  };
  const Case cases[] = {
      {"read fails", [](VirtualPlatform& p, const std::string& path) { p.failRead(path); }},
      {"file shorter than its size",
       [](VirtualPlatform& p, const std::string& path) { p.reportSize(path, 200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualPlatform platform;
    platform.addFile("C:\\F.EXE", fx::signatureFile(2).substr(0, 100));
    c.setup(platform, "C:\\F.EXE");
    auto file = platform.openRead("C:\\F.EXE");
    Verdict verdict = before;
    Tally tally;
    classifyFile("F.EXE", *file, Options{}, verdict, tally);
    EXPECT_EQ(verdict.compId, 7);
    EXPECT_EQ(verdict.label, "  previous");
    EXPECT_EQ(verdict.status, ExtensionStatus::NotCom);
    EXPECT_EQ(tally.counters, Tally{}.counters);
  }
}

TEST(Classify, EachCallStartsAfresh) {
  VirtualPlatform platform;
  platform.addFile("C:\\A.EXE", fx::pkliteFile(0x31, 15) + std::string(100, '\0'));
  platform.addFile("C:\\B.EXE", fx::plainExe());
  Verdict verdict;
  Tally tally;
  for (const char* name : {"A.EXE", "B.EXE"}) {
    auto file = platform.openRead(std::string("C:\\") + name);
    classifyFile(name, *file, Options{}, verdict, tally);
  }
  EXPECT_EQ(verdict.compId, 0);
  EXPECT_EQ(verdict.variant, 0);
  EXPECT_EQ(verdict.letters, LetterSet{'@'});
  EXPECT_EQ(verdict.label, kNone);
  EXPECT_EQ(tally[0], 1);
  EXPECT_EQ(tally[2], 1);
  EXPECT_EQ(tally[tally::compressedTotal], 1);
  EXPECT_EQ(tally[tally::agreeingFiles], 2);
  EXPECT_EQ(tally[tally::overlayFiles], 1);
}

// Files of random bytes, often with the EXE mark and header fields that
// point anywhere: every one is classified and counted once, its label keeps
// its shape, and no byte outside a buffer is touched (the sanitizers watch).
TEST(Classify, HostileHeadersAreHarmless) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const uint16_t smallWords[] = {0, 1, 2, 0xFFFF, 0xFFF0, 0x8000, 0x7FFF};
  for (int i = 0; i < 1500; ++i) {
    size_t size = next() % (i % 10 == 0 ? 70000 : 1100);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(next());
    if (i % 2 == 0 && size >= 2) bytes.replace(0, 2, "MZ");
    // Entry fields and the new header offset at their extremes.
    for (size_t field : {0x06, 0x08, 0x14, 0x16}) {
      if (i % 3 == 0 && field + 2 <= size) {
        uint16_t w = smallWords[next() % 7];
        bytes[field] = static_cast<char>(w & 0xFF);
        bytes[field + 1] = static_cast<char>(w >> 8);
      }
    }
    if (i % 4 == 0 && size >= 64) {
      bytes.replace(0x3C, 4, i % 8 == 0 ? "\xFF\xFF\xFF\x7F" : "\xFE\xFF\xFF\xFF");
    }
    const char* name = i % 3 == 0 ? "R.COM" : "R.EXE";
    Classified r = classifyBytes(name, bytes);
    SCOPED_TRACE(i);
    // The same from a file that lends nothing, --deep too.
    Classified copied = classifyBytes(name, bytes, {}, {}, false, true);
    EXPECT_EQ(copied.verdict.label, r.verdict.label);
    EXPECT_EQ(copied.readCalls, r.readCalls);
    if (i % 5 == 0) {
      EXPECT_EQ(classifyBytes(name, bytes, {}, {}, true, true).verdict.label,
                classifyBytes(name, bytes, {}, {}, true).verdict.label);
    }
    ASSERT_LE(r.verdict.compId, 12);
    ASSERT_GE(r.verdict.label.size(), 16u);
    EXPECT_EQ(r.verdict.label[1], ' ');
    EXPECT_EQ(r.tally[tally::agreeingFiles] + r.tally[tally::notComFiles] +
                  r.tally[tally::notExeFiles],
              1);
    EXPECT_EQ(r.tally[r.verdict.compId], 1);
  }
}

// The fixture set, classified as the listing will show it, from a file that
// lends its bytes and from one that lends none.
TEST(Classify, SampleSetLabels) {
  for (const fx::Sample& s : fx::sampleSet()) {
    EXPECT_EQ(classifyBytes(s.name, s.bytes).verdict.label, s.label) << s.name;
    EXPECT_EQ(classifyBytes(s.name, s.bytes, {}, {}, false, true).verdict.label, s.label) << s.name;
  }
}

// A file longer than its size says (it grew after the open), or one whose
// reads fail: lent or copied, the same verdict; the trailer is found past
// the size as before.
TEST(Classify, AGrownOrUnreadableFileLentOrCopied) {
  const std::string exepack = fx::exepackFile();
  std::string grown = fx::plainExe(150000);
  grown = fx::withBytes(grown, grown.size() - 40, fx::kExepackTrailer);
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(VirtualPlatform&, const std::string&)> setup;
    int compId;
  };
  const Case cases[] = {
      {"grown past the window", grown,
       [&](VirtualPlatform& p, const std::string& path) { p.addFileWithSize(path, grown, 70000); },
       12},
      {"reads fail", exepack, [](VirtualPlatform& p, const std::string& path) { p.failRead(path); },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Classified lent = classifyBytes("F.EXE", c.bytes, {}, c.setup);
    Classified copied = classifyBytes("F.EXE", c.bytes, {}, c.setup, false, true);
    if (c.compId >= 0) {
      EXPECT_EQ(lent.verdict.compId, c.compId);
    }
    EXPECT_EQ(copied.verdict.label, lent.verdict.label);
    EXPECT_EQ(copied.readCalls, lent.readCalls);
  }
}

}  // namespace
}  // namespace paksniff
