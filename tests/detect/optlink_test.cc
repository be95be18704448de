#include <gtest/gtest.h>

#include "classify_harness.h"
#include "detect/probes.h"
#include "fixtures/program_files.h"

namespace paksniff {
namespace {

using detecttest::classifyBytes;
using detecttest::withAndWithoutExepackTesting;
namespace fx = fixtures;

// An EXE whose entry code is OPTLINK's, built from its header fields: the
// entry bytes at codeBase + ip, and a 90 where the jump word leads.
struct Layout {
  uint16_t relocations = 0;
  uint16_t paragraphs = 2;
  uint16_t cs = 0;
  uint16_t ip = 0x10;
  uint16_t jump = 0x40;
  size_t size = 2048;
  std::string entry = std::string("\x87\xC0\x00\x00\x00\x00\x02\x00", 8);
  bool landing = true;  // put the 90 at the jump target
};

std::string build(const Layout& l) {
  std::string bytes = fx::plainExe(l.size);
  bytes = fx::withWord(bytes, 0x06, l.relocations);
  bytes = fx::withWord(bytes, 0x08, l.paragraphs);
  bytes = fx::withWord(bytes, 0x14, l.ip);
  bytes = fx::withWord(bytes, 0x16, l.cs);
  int64_t codeBase = static_cast<uint16_t>(l.paragraphs + l.cs) * 16;
  int64_t entryAt = codeBase + l.ip;
  std::string entry = l.entry;
  entry[4] = static_cast<char>(l.jump & 0xFF);
  entry[5] = static_cast<char>(l.jump >> 8);
  bytes = fx::withBytes(bytes, static_cast<size_t>(entryAt), entry);
  int64_t target = codeBase + static_cast<int16_t>(l.jump);
  if (l.landing && target >= 0) bytes = fx::withBytes(bytes, static_cast<size_t>(target), "\x90");
  return bytes.substr(0, l.size);
}

template <typename Change>
Layout with(Change change) {
  Layout l;
  change(l);
  return l;
}

TEST(Optlink, EntryPointWalk) {
  struct Case {
    const char* what;
    std::string bytes;
    bool optlink;
  };
  const Case cases[] = {
      {"the plain layout", build(Layout{}), true},
      {"one relocation", build(with([](Layout& l) { l.relocations = 1; })), false},
      {"no 90 at the target", build(with([](Layout& l) { l.landing = false; })), false},
      {"b6 not 02", build(with([](Layout& l) { l.entry[6] = 0x03; })), false},
      {"b0 not 87", build(with([](Layout& l) { l.entry[0] = static_cast<char>(0x86); })), false},
      {"b1 not C0", build(with([](Layout& l) { l.entry[1] = static_cast<char>(0xC1); })), false},
      {"b2, b3 and b7 are free", build(with([](Layout& l) {
         l.entry[2] = l.entry[3] = l.entry[7] = static_cast<char>(0xFF);
       })),
       true},
      {"jump 0xFFF0 lands 16 bytes before codeBase", build(with([](Layout& l) {
         l.paragraphs = 8;
         l.jump = 0xFFF0;
       })),
       true},
      {"paragraphs + CS wrap before the multiply", build(with([](Layout& l) {
         l.paragraphs = 0xFFFF;
         l.cs = 0x0002;  // codeBase 0x10
         l.ip = 0x20;
       })),
       true},
      {"CS alone gives the segment", build(with([](Layout& l) {
         l.paragraphs = 0;
         l.cs = 0x40;
         l.ip = 0;
       })),
       true},
      {"entry past the header block", build(with([](Layout& l) {
         l.size = 5000;
         l.ip = 0x0F00;
         l.jump = 0x1000;
       })),
       true},
      {"target on the last byte", build(with([](Layout& l) { l.jump = 2048 - 0x20 - 1; })), true},
      {"target at the end", build(with([](Layout& l) { l.jump = 2048 - 0x20; })), false},
      {"entry at the end", build(with([](Layout& l) {
         l.ip = 2048 - 0x20;
         l.size = 2048;
       })),
       false},
      {"entry with b7 missing", build(with([](Layout& l) {
         l.ip = 2048 - 0x20 - 7;
         l.jump = 0x40;
       })),
       true},
      {"entry with b6 missing", build(with([](Layout& l) {
         l.ip = 2048 - 0x20 - 6;
         l.jump = 0x40;
       })),
       false},
  };
  // With EXEPACK testing on, the walk takes its bytes from the EXEPACK
  // window; with it off, from the file.
  withAndWithoutExepackTesting([&](const Options& options, const std::string& note) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + note);
      auto r = classifyBytes("F.EXE", c.bytes, options);
      EXPECT_EQ(r.verdict.compId, c.optlink ? 11 : 0);
      EXPECT_EQ(r.verdict.label, c.optlink ? "  OPTLINK       " : "  -              ");
      EXPECT_EQ(r.verdict.letters, (c.optlink ? LetterSet{'@', 'O'} : LetterSet{'@'}));
    }
  });
}

// A negative target is no file offset: it does not wrap to the top of 64 KiB.
TEST(Optlink, NegativeTargetIsNotFollowed) {
  Layout l;
  l.size = 70000;
  l.jump = 0xFFD0;  // codeBase 0x20 - 48 = -16
  std::string bytes = fx::withBytes(build(l), 0xFFF0, "\x90");
  EXPECT_EQ(classifyBytes("F.EXE", bytes).verdict.compId, 0);
  Options noExepack;
  noExepack.exepackTesting = false;
  EXPECT_EQ(classifyBytes("F.EXE", bytes, noExepack).verdict.compId, 0);
}

// A file that grew after its size was taken is walked by its real bytes,
// also past the window read for the EXEPACK search.
TEST(Optlink, GrownFileIsWalkedByItsBytes) {
  Layout l;
  l.size = 40000;
  l.cs = 0x700;  // codeBase 0x7020, past the 20,000 bytes the size claims
  auto r = detecttest::classifyBytes("F.EXE", build(l), Options{},
                                     [](VirtualPlatform& p, const std::string& path) {
                                       p.reportSize(path, 20000);
                                     });
  EXPECT_EQ(r.verdict.compId, 11);
}

// Header words beyond the end of a short file are not taken as zeros: this
// 22-byte file would pass with a CS of 0 (entry at 0x0A, jump to 0x12).
TEST(Optlink, FieldsBeyondAShortFileAreNotRead) {
  std::string bytes = fx::plainExe(64);
  bytes = fx::withWord(bytes, 0x08, 0);
  bytes = fx::withBytes(bytes, 0x0A, std::string("\x87\xC0\x00\x00\x12\x00\x02\x00\x90", 9));
  bytes = fx::withWord(bytes, 0x14, 0x0A);
  EXPECT_EQ(classifyBytes("F.EXE", bytes.substr(0, 24)).verdict.compId, 11);
  EXPECT_EQ(classifyBytes("F.EXE", bytes.substr(0, 22)).verdict.compId, 0);
  EXPECT_EQ(classifyBytes("F.EXE", bytes.substr(0, 23)).verdict.compId, 0);
}

// The probes parse bytes only: over a file held in memory, with no File to
// read, the OPTLINK and WINDOWS probes give their verdicts, and a jump that
// leaves the bytes held finds nothing.
TEST(Optlink, ProbesParseHeldBytesAlone) {
  detecttest::HeldFile optlink(fx::optlinkFile());
  Verdict verdict;
  probeOptlink(optlink.bytes, verdict);
  EXPECT_EQ(verdict.compId, 11);

  Layout l;
  l.jump = 0x7FF0;  // lands far past the end of the file
  detecttest::HeldFile away(build(l));
  Verdict none;
  probeOptlink(away.bytes, none);
  EXPECT_EQ(none.compId, 0);

  detecttest::HeldFile windows(fx::windowsFile());
  Verdict marked;
  Tally tally;
  probeOverlayAndWindows(windows.bytes, marked, tally);
  EXPECT_TRUE(marked.windows);
  EXPECT_EQ(tally[tally::windowsFiles], 1);
}

}  // namespace
}  // namespace paksniff
