// ARC's decoders against Debian's nomarch and arc, which read every common
// method: over archives arc makes (it picks per file the method that packs
// best, so the inputs are made to pack best each way), and over members of
// the methods arc does not write (1, squashed 9), written here; then
// streams cut short, claiming more than they hold, failing their CRC, and
// breaking the methods' rules.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "archive/archive_test_support.h"
#include "archive/dos_archive_writers.h"
#include "platform/archive/decode.h"
#include "platform/archive/dos_formats.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

using archive_test::quoted;
using archive_test::readWhole;
using archive_test::shell;

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string textOf(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

std::shared_ptr<ByteSource> memorySource(const std::string& bytes) {
  return std::make_shared<MemorySource>(
      std::make_shared<HeldBytes>(std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr));
}

DecodeStatus decodeArc(int method, std::span<const uint8_t> in, size_t size, std::vector<uint8_t>& out) {
  switch (method) {
    case 3: return arcUnpack(in, size, out);
    case 4: return arcUnsqueeze(in, size, out);
    case 8: return arcUncrunch(in, size, out);
    default: return arcUnsquash(in, size, out);
  }
}

// Words in lines: text LZW packs best.
std::string words(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "of ", "programs ", "packed ", "by ", "DOS\r\n",
                                       "LZEXE ", "and ", "PKLITE ", "in ", "1991. "};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    out += kWords[(seed >> 24) % 12];
  }
  return out.substr(0, size);
}

// A few long runs, 0x90 among them: run-length coding alone packs such a
// short file best.
std::string runs() {
  return "\x90" + std::string(200, 'x') + "hello world" + std::string(300, 'y') + "\x90\x90";
}

// Bytes of no pattern: stored.
std::string random(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// A member as nomarch and arc print it.
std::string byNomarch(const std::string& archive, const std::string& name) {
  support::TempTree out("NM");
  if (shell("nomarch -p -U " + quoted(archive) + " " + quoted(name) + " > " + quoted(out.path("o")) +
            " 2>/dev/null") != 0) {
    return "(nomarch failed)";
  }
  return readWhole(out.path("o"));
}
// What arc prints of a member; empty when arc says its own CRC check
// failed (arc drops the last byte of some squeezed files it made itself,
// which nomarch reads whole).
std::string byArc(const std::string& archive, const std::string& name) {
  support::TempTree out("AP");
  shell("arc p " + quoted(archive) + " " + quoted(name) + " > " + quoted(out.path("o")) + " 2>/dev/null");
  std::string printed = readWhole(out.path("o"));
  if (printed.find("WARNING: File " + name + " fails CRC check") != std::string::npos) return "";
  // arc ends each file with a form feed.
  if (!printed.empty() && printed.back() == '\f') printed.pop_back();
  return printed;
}

struct Input {
  const char* name;
  std::string data;
};

std::vector<Input> arcInputs() {
  return {
      {"TEXT.TXT", words(40000, 1)},
      {"PROG.EXE", fixtures::signatureFile(1) + words(6000, 2)},
      {"ZEROS.COM", fixtures::signatureFile(7)},
      {"RUNS.BIN", runs()},
      {"LETTERS.BIN", archive_test::noise(6000, 4)},
      {"RANDOM.BIN", random(3000, 5)},
      // Past 4,096 codes: the table fills and is cleared.
      {"BIG.TXT", words(150000, 6) + random(60000, 7) + words(50000, 8)},
  };
}

class ArcTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!archive_test::haveTool("arc") || !archive_test::haveTool("nomarch")) {
      GTEST_SKIP() << "Debian's arc and nomarch are not installed";
    }
  }
  support::TempTree tree_{"AR"};
};

// Every member of an archive arc makes decodes to its file, as nomarch and
// arc print it, with its CRC-16; each of arc's four methods is met.
TEST_F(ArcTools, EveryMethodArcWritesDecodesAsNomarchAndArcPrintIt) {
  std::string names;
  std::map<std::string, std::string> original;
  for (const Input& input : arcInputs()) {
    archive_test::writeWhole(tree_.path(input.name), input.data);
    names += std::string(" ") + input.name;
    original[input.name] = input.data;
  }
  ASSERT_EQ(shell("cd " + quoted(tree_.root()) + " && arc a T.ARC" + names + " >/dev/null"), 0);
  const std::string archive = tree_.path("T.ARC");
  std::set<int> methods;
  int byArcToo = 0;
  const auto members = archive_test::arcMembers(readWhole(archive));
  ASSERT_EQ(members.size(), original.size());
  for (const archive_test::StoredArcMember& m : members) {
    SCOPED_TRACE(m.name + " method " + std::to_string(m.method));
    methods.insert(m.method);
    std::vector<uint8_t> out;
    if (m.method == 2) {
      out.assign(m.packed.begin(), m.packed.end());
    } else {
      ASSERT_EQ(decodeArc(m.method, bytesOf(m.packed), m.size, out), DecodeStatus::complete);
    }
    EXPECT_EQ(textOf(out), original[m.name]);
    EXPECT_EQ(archive_test::lzhCrc16(textOf(out)), m.crc);
    EXPECT_EQ(textOf(out), byNomarch(archive, m.name));
    const std::string arcs = byArc(archive, m.name);
    if (!arcs.empty()) {
      EXPECT_EQ(textOf(out), arcs);
      ++byArcToo;
    }
  }
  EXPECT_EQ(methods, (std::set<int>{2, 3, 4, 8}));
  EXPECT_GE(byArcToo, static_cast<int>(members.size()) - 1);

  // The reader gives the same, names and sizes as stored.
  std::string failure;
  auto reader = openArc(memorySource(readWhole(archive)), failure);
  ASSERT_TRUE(reader) << failure;
  ASSERT_EQ(reader->members().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(reader->members()[i].path, members[i].name);
    EXPECT_EQ(reader->members()[i].size, static_cast<int64_t>(original[members[i].name].size()));
    Extraction got = reader->extract(i, 1 << 20);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(textOf(got.bytes), original[members[i].name]);
  }
}

// The methods arc does not write, and crunched streams with the table
// cleared: what nomarch (and arc, which reads them) make of our writer's
// members, our reader makes too.
TEST_F(ArcTools, SquashedOldStoredAndClearedCrunchedMembersDecodeAsNomarchPrintsThem) {
  const std::string big = words(150000, 9) + random(40000, 10) + words(30000, 11);
  archive_test::ArcMember crunched = archive_test::arcMember("CLEARED.TXT", big, 8);
  crunched.packed = "\x0C" + archive_test::compressLzw(archive_test::arcRunLengths(big), 12, true);
  const std::vector<archive_test::ArcMember> members = {
      archive_test::arcMember("SQUASH.EXE", fixtures::signatureFile(2) + big, 9),
      archive_test::arcMember("SMALL.TXT", words(300, 12), 9),
      archive_test::arcMember("OLD.COM", fixtures::signatureFile(9), 1),
      archive_test::arcMember("PACKED.BIN", runs() + std::string(700, '\x90') + words(3000, 13), 3),
      crunched,
      // A run after the byte 0x90 repeats the byte before that; one before
      // any byte repeats a zero.
      archive_test::arcMember("MARKS.BIN", std::string("\0\0ab\x90" "bbbbc", 10), 3,
                              std::string("\x90\x03" "ab\x90\x00\x90\x05" "c", 9)),
  };
  archive_test::writeWhole(tree_.path("W.ARC"), archive_test::arcArchive(members));
  std::string failure;
  auto reader = openArc(memorySource(readWhole(tree_.path("W.ARC"))), failure);
  ASSERT_TRUE(reader) << failure;
  ASSERT_EQ(reader->members().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(byNomarch(tree_.path("W.ARC"), members[i].name), members[i].data);
    EXPECT_EQ(byArc(tree_.path("W.ARC"), members[i].name), members[i].data);
    Extraction got = reader->extract(i, 1 << 20);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(textOf(got.bytes), members[i].data);
  }
}

// Each method's stream whole, cut short, claiming more than it holds, and
// asked for a prefix; and through the reader, each of those faults and a
// wrong CRC, as the line the tree reports.
TEST_F(ArcTools, EachMethodWholeCutShortOverclaimingAndWithAWrongCrc) {
  std::string names;
  for (const Input& input : arcInputs()) {
    archive_test::writeWhole(tree_.path(input.name), input.data);
    names += std::string(" ") + input.name;
  }
  ASSERT_EQ(shell("cd " + quoted(tree_.root()) + " && arc a T.ARC" + names + " >/dev/null"), 0);
  std::map<int, archive_test::StoredArcMember> byMethod;
  for (const auto& m : archive_test::arcMembers(readWhole(tree_.path("T.ARC")))) {
    if (m.method != 2 && m.size > 400) byMethod.emplace(m.method, m);
  }
  archive_test::ArcMember squashed = archive_test::arcMember("S.TXT", words(20000, 14), 9);
  byMethod[9] = {"S.TXT", 9, static_cast<uint32_t>(squashed.data.size()), archive_test::lzhCrc16(squashed.data),
                 archive_test::arcPacked(squashed)};
  ASSERT_EQ(byMethod.size(), 4u);
  for (const auto& [method, m] : byMethod) {
    SCOPED_TRACE(method);
    std::vector<uint8_t> out;
    EXPECT_EQ(decodeArc(method, bytesOf(m.packed), m.size, out), DecodeStatus::complete);
    EXPECT_EQ(out.size(), m.size);
    const std::string half = m.packed.substr(0, m.packed.size() / 2);
    EXPECT_EQ(decodeArc(method, bytesOf(half), m.size, out), DecodeStatus::cutShort);
    EXPECT_LT(out.size(), m.size);
    EXPECT_NE(decodeArc(method, bytesOf(m.packed), size_t{m.size} * 2, out), DecodeStatus::complete);
    EXPECT_LE(out.size(), size_t{m.size} * 2);
    EXPECT_EQ(decodeArc(method, bytesOf(m.packed), 100, out), DecodeStatus::complete);
    EXPECT_EQ(out.size(), 100u);

    struct Fault {
      const char* what;
      std::function<void(archive_test::ArcMember&)> lie;
      std::string failure;
    };
    const Fault faults[] = {
        {"whole", [](archive_test::ArcMember&) {}, ""},
        {"wrong CRC", [&](archive_test::ArcMember& a) { a.statedCrc = m.crc ^ 0x5A5A; }, "CRC mismatch"},
        {"claims twice its size", [&](archive_test::ArcMember& a) { a.statedSize = m.size * 2; },
         "compressed data cut short"},
        {"cut short", [&](archive_test::ArcMember& a) {
           a.statedPacked = m.packed.size() + 100000;
           a.statedSize = m.size * 2;
         },
         "compressed data runs past the end of the archive"},
    };
    for (const Fault& fault : faults) {
      SCOPED_TRACE(fault.what);
      archive_test::ArcMember member = archive_test::arcMember("M.BIN", std::string(m.size, '?'), method, m.packed);
      member.statedCrc = m.crc;
      fault.lie(member);
      std::string failure;
      auto reader = openArc(memorySource(archive_test::arcArchive({member})), failure);
      ASSERT_TRUE(reader) << failure;
      ASSERT_EQ(reader->members().size(), 1u);
      EXPECT_EQ(reader->extract(0, 1 << 20).failure, fault.failure);
    }
  }
}

// Streams that break the methods' rules stop with their status, within
// their input and the size asked for.
TEST(ArcDecoders, StreamsBreakingTheRulesStopWithinTheirBounds) {
  auto squeezeTree = [](std::vector<std::pair<int, int>> nodes, const std::string& bits) {
    std::string out;
    archive_test::put16(out, static_cast<uint32_t>(nodes.size()));
    for (auto [left, right] : nodes) {
      archive_test::put16(out, static_cast<uint16_t>(left));
      archive_test::put16(out, static_cast<uint16_t>(right));
    }
    return out + bits;
  };
  std::string emptyRuns;
  for (int i = 0; i < 200000; ++i) emptyRuns += "\x90\x01";
  struct Case {
    const char* what;
    int method;
    std::string stream;
    DecodeStatus expected;
  };
  const Case cases[] = {
      {"runs that give nothing", 3, "a" + emptyRuns, DecodeStatus::corrupt},
      {"a run mark at the end", 3, "ab\x90", DecodeStatus::cutShort},
      {"crunched runs that give nothing", 8, "\x0C" + archive_test::compressLzw("a" + emptyRuns, 12, false),
       DecodeStatus::corrupt},
      {"more than 256 nodes", 4, squeezeTree(std::vector<std::pair<int, int>>(257, {-1, -2}), "\xFF"),
       DecodeStatus::corrupt},
      {"a node past the tree", 4, squeezeTree({{1, -66}}, "\x00"), DecodeStatus::corrupt},
      {"a leaf past the end code", 4, squeezeTree({{-300, -66}}, "\x00"), DecodeStatus::corrupt},
      {"a tree that loops", 4, squeezeTree({{-66, 1}, {0, 1}}, std::string(5000, '\xFF')), DecodeStatus::cutShort},
      {"an empty tree", 4, squeezeTree({}, "\x00"), DecodeStatus::cutShort},
      {"no tree", 4, "\x02", DecodeStatus::cutShort},
      {"a width byte of 13", 8, "\x0D" + archive_test::compressLzw("abcabc", 12, false), DecodeStatus::corrupt},
      {"a first code past the bytes", 9, std::string("\x2C\x01", 2), DecodeStatus::corrupt},
      // 'a' then code 300, which no entry holds yet.
      {"a code past the next entry", 9, std::string("\x61\x58\x02", 3), DecodeStatus::corrupt},
      {"nothing", 9, "", DecodeStatus::cutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    EXPECT_EQ(decodeArc(c.method, bytesOf(c.stream), 6, out), c.expected);
    EXPECT_LE(out.size(), 6u);
  }
}

}  // namespace
}  // namespace paksniff
