// What --deep reads besides the stubs of the code fingerprints, on small
// made files: UPX's header with its checksum after the entry and in the
// image a DJGPP stub loads, the DOS extenders by their texts and code, and
// a mark's release told more closely by the stub at its entry.
#include <gtest/gtest.h>

#include <string>

#include "classify_harness.h"
#include "detect/catalogue.h"
#include "detect/deep_marks.h"
#include "detect/gather.h"
#include "fixtures/program_files.h"
#include "support/stub_fixtures.h"

namespace paksniff {
namespace {

using detecttest::blockOf;
using detecttest::classifyBytes;
using detecttest::classifyDeep;
using fixtures::comWithCode;
using fixtures::exeWithCode;
using fixtures::plainExe;
using fixtures::stubBytes;
using fixtures::withBytes;

constexpr uint8_t kCom = 1, kExe = 3, kCoff = 4;

// A UPX header of `format` as UPX writes it: magic, version, format, then
// (here arbitrary) method, level, sizes and checksums of the data, and last
// the remainder of 251 of the sum of the bytes after the magic.
std::string upxHeader(uint8_t format, uint8_t version = 13) {
  const size_t size = format == kCom ? 22 : format == kExe ? 27 : 32;
  std::string header = "UPX!";
  header += static_cast<char>(version);
  header += static_cast<char>(format);
  while (header.size() < size - 1) header += static_cast<char>(0x41 + 7 * header.size());
  unsigned sum = 0;
  for (size_t i = 4; i < header.size(); ++i) sum += static_cast<uint8_t>(header[i]);
  header += static_cast<char>(sum % 251);
  return header;
}

std::span<const uint8_t> bytesOf(const std::string& s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(UpxHeader, BelievedWithItsChecksumOnly) {
  for (uint8_t format : {kCom, kExe, kCoff}) {
    SCOPED_TRACE(int(format));
    const std::string header = upxHeader(format);
    const std::string held = "xyz" + header + "abc";
    EXPECT_TRUE(upxHeaderAt(bytesOf(held), 3, format));
    EXPECT_EQ(findUpxHeader(bytesOf(held), format), 3u);
    // Another format's header is not this one's.
    EXPECT_FALSE(findUpxHeader(bytesOf(held), format == kCom ? kExe : kCom).has_value());
    // Any byte changed breaks the magic or the sum.
    for (size_t i = 0; i < header.size(); ++i) {
      std::string changed = held;
      changed[3 + i] ^= 0x01;
      EXPECT_FALSE(findUpxHeader(bytesOf(changed), format).has_value()) << "byte " << i;
    }
    // Cut short by a byte; an old header version.
    EXPECT_FALSE(findUpxHeader(bytesOf("xyz" + header.substr(0, header.size() - 1)), format));
    EXPECT_FALSE(findUpxHeader(bytesOf(upxHeader(format, 9)), format).has_value());
    // A false "UPX!" before the real one is passed over.
    EXPECT_EQ(findUpxHeader(bytesOf("UPX!" + held), format), 7u);
  }
  const std::string header = upxHeader(kCom);
  EXPECT_FALSE(upxHeaderAt(bytesOf(header), header.size() + 1, kCom)) << "past the end";
  EXPECT_FALSE(findUpxHeader({}, kCom).has_value());
}

// A stub no fingerprint knows, of a UPX release not in the table: the header
// after its entry names the packer, the release stays unknown.
TEST(UpxHeader, NamesThePackerOfAStubTheTableDoesNotKnow) {
  const std::string unknownStub = "\x90\x90\xEB\x02\x33\xC0";
  struct Case {
    const char* what;
    std::string name, file;
    CompressorId deep;
    const char* label;
  };
  const Case cases[] = {
      {"COM", "X.COM", comWithCode(unknownStub + upxHeader(kCom)), kUpxId, " *UPX            "},
      {"EXE", "X.EXE", exeWithCode(unknownStub + upxHeader(kExe), 0x40), kUpxId,
       " *UPX            "},
      {"EXE named .COM", "X.COM", exeWithCode(unknownStub + upxHeader(kExe), 0x40), kUpxId,
       " *UPX              Not .COM"},
      {"the header of an EXE in a COM", "X.COM", comWithCode(unknownStub + upxHeader(kExe)), 0,
       "  -              "},
      {"the header further on in the first bytes", "X.COM",
       comWithCode(std::string(900, '\x90') + upxHeader(kCom), 2048), kUpxId,
       " *UPX            "},
      {"the header before the entry", "X.EXE",
       withBytes(exeWithCode(unknownStub, 0x60), 0x20, upxHeader(kExe)), kUpxId,
       " *UPX            "},
      {"the header past the first bytes", "X.COM",
       comWithCode(std::string(HeaderBlock::kMaxFileBytes - 10, '\x90') + upxHeader(kCom), 2048), 0,
       "  -              "},
      {"the header past the first bytes and the entry's", "X.EXE",
       withBytes(exeWithCode(unknownStub, 0x60, 0, 4096), 1100, upxHeader(kExe)), 0,
       "  -              "},
      {"the header of the entry's bytes past the first bytes", "X.EXE",
       exeWithCode(unknownStub + upxHeader(kExe), 2000, 0, 4096), kUpxId, " *UPX            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto deep = classifyDeep(c.name, c.file);
    EXPECT_EQ(deep.verdict.compId, c.deep);
    EXPECT_EQ(deep.verdict.label, c.label);
    EXPECT_EQ(deep.tally[kUpxId], c.deep != 0 ? 1 : 0);
    EXPECT_EQ(deep.tally[tally::compressedTotal], c.deep != 0 ? 1 : 0);
    if (c.deep != 0) {
      EXPECT_EQ(deep.verdict.evidence, Evidence::code);
      EXPECT_TRUE(deep.verdict.version.empty());
      EXPECT_EQ(deep.verdict.letters, LetterSet{'@'});
    }
    EXPECT_EQ(classifyBytes(c.name, c.file).verdict.compId, 0) << "without --deep";
  }
}

// A DJGPP program: the go32 stub's text in the first bytes, the stub of
// 2048 bytes its header declares, the COFF image after it with UPX's
// identification and header.
std::string djgppFile(const std::string& image, const char* stubText = "go32stub, v 2.05T") {
  std::string file = withBytes(plainExe(2048), 0x200, stubText);
  return file + image;
}

std::string upxImage(size_t headerAt, uint8_t format = kCoff) {
  std::string image(headerAt, '\0');
  image = withBytes(std::move(image), 0xAA,
                    "$Info: This file is packed with the UPX executable packer $\n"
                    "$Id: UPX 3.96 Copyright (C) 1996-2020 the UPX Team. $");
  return image + upxHeader(format) + std::string(500, '\0');
}

TEST(LoadedImage, UpxFoundBehindTheStubOfAnExtender) {
  struct Case {
    const char* what;
    std::string file;
    CompressorId deep;
    const char* version;
    const char* extender;
  };
  const Case cases[] = {
      {"header at 0xC74", djgppFile(upxImage(0xC74)), kUpxId, "3.96", "DJGPP"},
      {"header at the last place read", djgppFile(upxImage(kLoadedImageBytes - 32)), kUpxId,
       "3.96", "DJGPP"},
      {"header a byte beyond", djgppFile(upxImage(kLoadedImageBytes - 31)), 0, "", "DJGPP"},
      {"a DOS header in the image", djgppFile(upxImage(0x400, kExe)), 0, "", "DJGPP"},
      {"CWSDPMI's stub", djgppFile(upxImage(0x268), "CWSDPMI r5 Copyright (C) 2000"), kUpxId,
       "3.96", "CWSDPMI"},
      // DOS/4G's stub loads no image of its own: nothing is read behind it.
      {"an extender without image", djgppFile(upxImage(0x268), "DOS/4G  Copyright (C) Rational Systems"),
       0, "", "DOS/4G"},
      {"no extender", djgppFile(upxImage(0x268), "no stub text here"), 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto deep = classifyDeep("X.EXE", c.file);
    EXPECT_EQ(deep.verdict.compId, c.deep);
    EXPECT_EQ(deep.verdict.version, c.version);
    EXPECT_EQ(deep.verdict.extender, c.extender);
    if (c.deep != 0) {
      // The image follows the declared size: the overlay mark.
      EXPECT_EQ(deep.verdict.label, std::string("\xF0*UPX v. ") + c.version + "    ");
    }
    EXPECT_EQ(classifyBytes("X.EXE", c.file).verdict.compId, 0) << "without --deep";
  }
  // The image of a stub that declares the whole file is no image.
  std::string whole = djgppFile(upxImage(0x268));
  whole = fixtures::withWord(std::move(whole), 2, static_cast<uint16_t>(whole.size() % 512));
  whole = fixtures::withWord(std::move(whole), 4, static_cast<uint16_t>(whole.size() / 512 + 1));
  EXPECT_FALSE(loadedImageOffset(blockOf(whole)).has_value());
  EXPECT_EQ(classifyDeep("X.EXE", whole).verdict.compId, 0);
}

// The image is read in one piece, and only behind a stub that loads one.
TEST(LoadedImage, ReadOnlyBehindAnExtendersStub) {
  const std::string file = djgppFile(upxImage(0x268));
  Options noExepack;
  noExepack.exepackTesting = false;
  auto marks = classifyBytes("X.EXE", file, noExepack);
  auto deep = classifyDeep("X.EXE", file, noExepack);
  EXPECT_EQ(deep.verdict.compId, kUpxId);
  EXPECT_EQ(deep.readCalls, marks.readCalls + 1);
  EXPECT_TRUE(probeReadsFor(blockOf(file), false, true).loadedImage);
  EXPECT_FALSE(probeReadsFor(blockOf(file), false, false).loadedImage);
  EXPECT_FALSE(probeReadsFor(blockOf(withBytes(file, 0x200, "xxxx")), false, true).loadedImage);
  // A host that reads ahead is told of the piece.
  ReadAhead ahead = classifierReadAhead(false, true);
  ReadPlan plan = ahead.plan(reinterpret_cast<const uint8_t*>(file.data()),
                             HeaderBlock::kMaxFileBytes, static_cast<int64_t>(file.size()));
  bool told = false;
  for (const ReadRange& range : plan.ranges) {
    told = told || (range.offset == 2048 && range.count == kLoadedImageBytes);
  }
  EXPECT_TRUE(told);
}

// A linear executable: a stub of `size` bytes, `text` at `at` in it, the
// new header (with `mark`) right after it.
std::string linearFile(const std::string& text, size_t at, size_t size = 0x3000,
                       const char* mark = "LE") {
  std::string file = withBytes(plainExe(size + 0x100), at, text);
  file = fixtures::withLong(std::move(file), 0x3C, static_cast<uint32_t>(size));
  return withBytes(std::move(file), size, std::string(mark) + std::string(2, '\0'));
}

// Each extender row found in its place, with the version its stub states;
// not found when the text lies beyond its place, or with a byte of its code
// changed.
TEST(Extenders, EachNamedByItsStub) {
  for (const ExtenderFingerprint& x : ExtenderFingerprints) {
    SCOPED_TRACE(std::string(x.name) + " " + std::string(x.bytes));
    std::string file;
    std::string version;
    const std::string text(x.bytes);
    switch (x.place) {
      case ExtenderPlace::firstBytes: {
        std::string shown = text;
        if (!x.versionAfter.empty()) {
          version = x.versionChars.front() == 'r' ? "r7" : "1.23";
          shown = std::string(x.versionAfter) + version + " more";
          if (shown.find(text) == std::string::npos) shown = text + " " + shown;
        }
        file = withBytes(plainExe(2048), 0x300, shown);
        // Past the header block: not seen.
        EXPECT_EQ(classifyDeep("X.EXE", withBytes(plainExe(2048), 1024, shown)).verdict.extender, "");
        break;
      }
      case ExtenderPlace::linearStub:
        file = linearFile(text, 0x2000);
        // Not in an NE program's stub, not past the new header, not past
        // what is read of a long stub, not in the first bytes.
        EXPECT_EQ(classifyDeep("X.EXE", linearFile(text, 0x2000, 0x3000, "NE")).verdict.extender, "");
        EXPECT_EQ(classifyDeep("X.EXE", linearFile(text, 0x3004)).verdict.extender, "");
        EXPECT_EQ(classifyDeep("X.EXE", linearFile(text, kLinearStubBytes - text.size() + 1,
                                                   kLinearStubBytes + 0x100))
                      .verdict.extender,
                  "");
        EXPECT_EQ(classifyDeep("X.EXE", linearFile(text, kLinearStubBytes - text.size(),
                                                   kLinearStubBytes + 0x100))
                      .verdict.extender,
                  x.name);
        EXPECT_EQ(classifyDeep("X.EXE", withBytes(plainExe(2048), 0x300, text)).verdict.extender, "");
        break;
      case ExtenderPlace::entry: {
        file = exeWithCode(stubBytes(x.bytes), 0x40, 0, 2048);
        const std::string code = stubBytes(x.bytes);
        for (size_t i = 0; i < code.size(); ++i) {
          if (x.bytes[3 * i] == '?') continue;
          std::string changed = code;
          changed[i] ^= 0x01;
          EXPECT_NE(classifyDeep("X.EXE", exeWithCode(changed, 0x40, 0, 2048)).verdict.extender,
                    x.name) << "byte " << i;
        }
        break;
      }
    }
    auto deep = classifyDeep("X.EXE", file);
    EXPECT_EQ(deep.verdict.extender, x.name);
    EXPECT_EQ(deep.verdict.extenderVersion, version);
    // An extender is no packer: uncompressed, and nothing else changes.
    EXPECT_EQ(deep.verdict.compId, 0);
    EXPECT_EQ(deep.verdict.label, "  -              ");
    auto marks = classifyBytes("X.EXE", file);
    EXPECT_EQ(marks.verdict.extender, "");
    EXPECT_EQ(deep.tally.counters, marks.tally.counters);
    // A COM image holds no extender's stub.
    EXPECT_EQ(classifyDeep("X.COM", "ZM" + file.substr(2)).verdict.extender, "");
  }
}

// The stub of a linear executable is read once, when its new header says
// LE or LX and its first bytes name no extender.
TEST(Extenders, LinearStubReadOnlyForALinearExecutable) {
  const std::string text = "DOS4GPATH";
  Options noExepack;
  noExepack.exepackTesting = false;
  std::string linear = linearFile(std::string("DOS4GPATH\0PATH\0", 15), 0x2000);
  for (const auto& [file, extra] : {std::pair{linear, 1}, std::pair{linearFile(text, 0x2000, 0x3000, "NE"), 0},
                                    std::pair{withBytes(linear, 0x200, "PMODE/W v1.50"), 0}}) {
    auto marks = classifyBytes("X.EXE", file, noExepack);
    auto deep = classifyDeep("X.EXE", file, noExepack);
    EXPECT_EQ(deep.readCalls, marks.readCalls + extra) << deep.verdict.extender;
  }
  EXPECT_TRUE(classifierReadAhead(true, true)
                  .plan(reinterpret_cast<const uint8_t*>(linear.data()), HeaderBlock::kMaxFileBytes,
                        static_cast<int64_t>(linear.size()))
                  .mayReadMore);
}

// A mark's release told more closely by the stub at its entry.
TEST(RefinedRelease, MarkTakesTheReleaseItsStubTells) {
  auto stubOf = [](std::string_view name) {
    for (const CodeFingerprint& f : CodeFingerprints) {
      if (f.stub == name) return stubBytes(f.pattern);
    }
    ADD_FAILURE() << name;
    return std::string();
  };
  struct Case {
    const char* what;
    const char* mark;
    std::string_view stub;
    const char* label;
  };
  const Case cases[] = {
      {"0.91 mark, 0.91e stub", "LZ91", "LZEXE 0.91e", "  LZEXE v. 0.91e "},
      {"0.91 mark, 0.91 stub", "LZ91", "LZEXE 0.91", "  LZEXE v. 0.91  "},
      {"0.90 mark, 0.91e stub: no refinement of another release", "LZ09", "LZEXE 0.91e",
       "  LZEXE v. 0.90  "},
      {"0.91 mark, DIET's stub", "LZ91", "DIET EXE", "  LZEXE v. 0.91  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The entry far from the header block, so the stub must be read for it.
    std::string file = withBytes(exeWithCode(stubOf(c.stub), 5000, 0, 8192), 0x1C, c.mark);
    auto deep = classifyDeep("X.EXE", file);
    EXPECT_EQ(deep.verdict.label, c.label);
    EXPECT_EQ(deep.verdict.evidence, Evidence::mark);
    EXPECT_EQ(deep.tally[kLzexeId], 1);
    EXPECT_EQ(classifyBytes("X.EXE", file).verdict.label, c.mark == std::string("LZ91")
                                                            ? "  LZEXE v. 0.91  "
                                                            : "  LZEXE v. 0.90  ");
  }
  // Only the mark a stub may refine has its entry read.
  EXPECT_TRUE(probeReadsFor(blockOf(fixtures::signatureFile(2)), true, true).entryCode);
  EXPECT_FALSE(probeReadsFor(blockOf(fixtures::signatureFile(1)), true, true).entryCode);
  EXPECT_FALSE(probeReadsFor(blockOf(fixtures::signatureFile(4)), true, true).entryCode);
  EXPECT_FALSE(probeReadsFor(blockOf(fixtures::signatureFile(2)), true, false).entryCode);
}

}  // namespace
}  // namespace paksniff
