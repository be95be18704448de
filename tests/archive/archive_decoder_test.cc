// The decoders of our own against the Debian tools that decode the same
// methods (unzip for Shrink and Implode, arj for ARJ), and against streams
// that are cut short, claim more than they hold, or fail their CRC; and the
// ZIP methods of the libraries (bzip2, LZMA, xz) on 7-Zip's streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/archive_test_support.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/decode.h"
#include "platform/archive/library_decode.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::quoted;
using archive_test::readWhole;
using archive_test::shell;

const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;
const char* const kPkzip1Samples[] = {"SPWNOSRC.ZIP", "BAKANN.ZIP", "PPSSRC.ZIP", "V0100.ZIP"};

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string textOf(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Decodes a ZIP member's stream of any of our methods.
DecodeStatus decodeZip(uint16_t method, uint16_t flags, std::span<const uint8_t> in, size_t size,
                       std::vector<uint8_t>& out) {
  if (method == 1) return unshrink(in, size, out);
  if (method >= 2 && method <= 5) return unreduce(in, method - 1, size, out);
  return explode(in, (flags & 2) != 0, (flags & 4) != 0, size, out);
}

std::shared_ptr<ByteSource> memorySource(const std::string& bytes) {
  return std::make_shared<MemorySource>(std::make_shared<HeldBytes>(
      std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr));
}

// Each PKZIP 1 member decodes to what unzip makes of it; every variant of
// the samples is met (Shrink; Implode with 4K and two trees, 8K and three).
TEST(Pkzip1Decoders, EveryMemberOfTheSamplesMatchesUnzip) {
  if (!fs::exists(kSamples / "BAKANN.ZIP")) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  std::set<std::pair<int, int>> variants;
  int members = 0;
  for (const char* name : kPkzip1Samples) {
    const fs::path path = kSamples / name;
    SCOPED_TRACE(name);
    support::TempTree out("DU");
    ASSERT_EQ(shell("cd " + quoted(out.root()) + " && unzip -qq -o " + quoted(path)), 0);
    for (const archive_test::LocalMember& m : archive_test::localMembers(readWhole(path))) {
      if (m.method == 0 || m.name.back() == '/') continue;
      SCOPED_TRACE(m.name);
      std::vector<uint8_t> got;
      ASSERT_EQ(decodeZip(m.method, m.flags, bytesOf(m.packed), m.size, got), DecodeStatus::complete);
      EXPECT_EQ(textOf(got), readWhole(out.path(m.name)));
      EXPECT_EQ(archive_test::crcOf(textOf(got)), m.crc);
      variants.insert({m.method, m.method == 6 ? m.flags & 6 : 0});
      ++members;
    }
  }
  EXPECT_EQ(members, 74);
  EXPECT_TRUE(variants.count({1, 0}));
  EXPECT_TRUE(variants.count({6, 0}));
  EXPECT_TRUE(variants.count({6, 6}));
}

// A Reduce encoder, from the format: follower sets of the bytes seen after
// each byte, and matches behind the escape byte 144. No Debian tool writes
// Reduce (and unzip is built without it), so the encoder is the peer.
class BitWriter {
 public:
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (held_ == 0) bytes_ += '\0';
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << held_));
      held_ = (held_ + 1) % 8;
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int held_ = 0;
};

std::string reduce(const std::string& data, int factor) {
  const size_t mask = (1u << (8 - factor)) - 1;
  const size_t farthest = (size_t{1} << factor) * 256;
  std::vector<uint8_t> runs;
  for (size_t i = 0; i < data.size();) {
    size_t bestLength = 0, bestDistance = 0;
    for (size_t d = 1; d <= std::min(i, farthest); ++d) {
      size_t n = 0;
      while (i + n < data.size() && n < mask + 255 + 3 && data[i + n] == data[i + n - d]) ++n;
      if (n > bestLength) bestLength = n, bestDistance = d;
    }
    size_t high = (bestDistance - 1) >> 8;
    // A match code of 0 would read as an escaped 144.
    if (bestLength >= 3 && !(high == 0 && bestLength == 3)) {
      size_t field = std::min(bestLength - 3, mask);
      runs.push_back(144);
      runs.push_back(static_cast<uint8_t>(high << (8 - factor) | field));
      if (field == mask) runs.push_back(static_cast<uint8_t>(bestLength - 3 - mask));
      runs.push_back(static_cast<uint8_t>((bestDistance - 1) & 255));
      i += bestLength;
    } else {
      runs.push_back(static_cast<uint8_t>(data[i]));
      if (static_cast<uint8_t>(data[i]) == 144) runs.push_back(0);
      ++i;
    }
  }
  std::vector<std::vector<uint8_t>> followers(256);
  for (size_t i = 0; i < runs.size(); ++i) {
    auto& set = followers[i == 0 ? 0 : runs[i - 1]];
    if (set.size() < 32 && std::find(set.begin(), set.end(), runs[i]) == set.end()) set.push_back(runs[i]);
  }
  BitWriter out;
  for (int b = 255; b >= 0; --b) {
    out.put(static_cast<uint32_t>(followers[b].size()), 6);
    for (uint8_t f : followers[b]) out.put(f, 8);
  }
  uint8_t last = 0;
  for (uint8_t b : runs) {
    const auto& set = followers[last];
    if (!set.empty()) {
      auto at = std::find(set.begin(), set.end(), b);
      int bits = 1;
      while ((size_t{1} << bits) < set.size()) ++bits;
      out.put(at == set.end() ? 1 : 0, 1);
      if (at != set.end()) {
        out.put(static_cast<uint32_t>(at - set.begin()), bits);
      } else {
        out.put(b, 8);
      }
    } else {
      out.put(b, 8);
    }
    last = b;
  }
  return out.bytes();
}

std::string sampleText() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + " \x90\x90 of text\r\n";
  for (int i = 0; i < 2000; ++i) text += static_cast<char>((i * 7919) % 251);
  return text;
}

TEST(Pkzip1Decoders, ReduceOfEveryFactorRoundTripsThroughTheZipReader) {
  const std::string data = sampleText();
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    archive_test::ZipMember member = archive_test::stored("R.TXT", data, static_cast<uint16_t>(1 + factor));
    member.packed = reduce(data, factor);
    ASSERT_LT(member.packed.size(), data.size());
    std::string failure;
    auto reader = openZip(memorySource(archive_test::zipArchive({member})), failure);
    ASSERT_TRUE(reader) << failure;
    Extraction got = reader->extract(0, 1 << 20);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(textOf(got.bytes), data);
  }
}

// The broken streams: each variant cut short, and claiming twice its size,
// ends with a status that is not complete, within its bounds.
TEST(Pkzip1Decoders, CutShortAndOverclaimingStreamsFailCleanly) {
  if (!fs::exists(kSamples / "BAKANN.ZIP")) GTEST_SKIP() << "the sample archives are not at " << kSamples;
  std::map<std::pair<int, int>, archive_test::LocalMember> byVariant;
  for (const char* name : kPkzip1Samples) {
    for (const archive_test::LocalMember& m : archive_test::localMembers(readWhole(kSamples / name))) {
      if (m.method != 0 && m.size > 200) byVariant.emplace(std::make_pair(m.method, m.flags & 6), m);
    }
  }
  archive_test::LocalMember reduced;
  reduced.method = 3;
  reduced.size = static_cast<uint32_t>(sampleText().size());
  reduced.packed = reduce(sampleText(), 2);
  byVariant.emplace(std::make_pair(3, 0), reduced);
  ASSERT_GE(byVariant.size(), 4u);
  for (const auto& [variant, m] : byVariant) {
    SCOPED_TRACE(std::to_string(variant.first) + "/" + std::to_string(variant.second));
    std::vector<uint8_t> out;
    std::string half = m.packed.substr(0, m.packed.size() / 2);
    EXPECT_NE(decodeZip(m.method, m.flags, bytesOf(half), m.size, out), DecodeStatus::complete);
    EXPECT_LE(out.size(), m.size);
    EXPECT_EQ(decodeZip(m.method, m.flags, bytesOf(m.packed), size_t{m.size} * 2, out) ==
                  DecodeStatus::complete,
              false);
    EXPECT_LE(out.size(), size_t{m.size} * 2);
    // A prefix is had without the rest of the stream.
    EXPECT_EQ(decodeZip(m.method, m.flags, bytesOf(m.packed), 100, out), DecodeStatus::complete);
    EXPECT_EQ(out.size(), 100u);
  }
}

TEST(ZipReader, WrongCrcAndDeflateAreTold) {
  archive_test::ZipMember good = archive_test::stored("D.TXT", sampleText(), 8);
  archive_test::ZipMember bad = good;
  bad.name = "BAD.TXT";
  bad.statedCrc = 1;
  std::string failure;
  auto reader = openZip(memorySource(archive_test::zipArchive({good, bad})), failure);
  ASSERT_TRUE(reader) << failure;
  ASSERT_EQ(reader->members().size(), 2u);
  Extraction first = reader->extract(0, 1 << 20);
  EXPECT_EQ(first.failure, "");
  EXPECT_EQ(textOf(first.bytes), sampleText());
  EXPECT_EQ(reader->extract(1, 1 << 20).failure, "CRC mismatch");
  // A prefix has no CRC to check.
  EXPECT_EQ(reader->extract(1, 10).failure, "");
}

// The library methods: each as 7-Zip names it, its ZIP number, its decoder.
struct LibraryMethod {
  const char* sevenZipName;
  uint16_t method;
  DecodeStatus (*decode)(InputPieces&, size_t, std::vector<uint8_t>&);
};
const LibraryMethod kLibraryMethods[] = {
    {"BZip2", 12, bunzip2},
    {"LZMA", 14, unlzmaZip},
    {"xz", 95, unxz},
};

std::string libraryData() { return sampleText() + archive_test::noise(20000, 3) + sampleText(); }

// Counts the bytes read through it.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::shared_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
  int64_t size() const override { return inner_->size(); }
  int64_t readAt(int64_t offset, uint8_t* out, size_t count) override {
    int64_t n = inner_->readAt(offset, out, count);
    if (n > 0) read += n;
    return n;
  }
  int64_t read = 0;

 private:
  std::shared_ptr<ByteSource> inner_;
};

// Each method whole, as a prefix, and broken in each way a member can be:
// the failure text of the other methods, and no more output than asked for.
TEST(LibraryMethods, WholePrefixAndEachFaultOfEveryMethod) {
  if (archive_test::sevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  const std::string data = libraryData();
  for (const LibraryMethod& lib : kLibraryMethods) {
    SCOPED_TRACE(lib.sevenZipName);
    archive_test::LocalMember packed = archive_test::sevenZipPacked(lib.sevenZipName, data);
    ASSERT_EQ(packed.method, lib.method);
    const archive_test::ZipMember good = archive_test::packedMember("P.EXE", data, packed);
    auto with = [&](auto change) {
      archive_test::ZipMember m = good;
      change(m);
      return m;
    };
    // What the bytes delivered must be.
    enum class Out { exactly, aPrefix, anything };
    struct Case {
      const char* what;
      archive_test::ZipMember member;
      size_t limit;
      const char* failure;  // nullptr: any failure
      Out out;
      std::string bytes;    // for Out::exactly
    };
    const size_t all = 1 << 20;
    const Case cases[] = {
        {"whole", good, all, "", Out::exactly, data},
        {"prefix", good, 100, "", Out::exactly, data.substr(0, 100)},
        {"wrong CRC", with([](auto& m) { m.statedCrc = 1; }), all, "CRC mismatch", Out::exactly, data},
        {"wrong CRC, prefix", with([](auto& m) { m.statedCrc = 1; }), 100, "", Out::exactly,
         data.substr(0, 100)},
        {"size stated short", with([&](auto& m) { m.statedSize = static_cast<int64_t>(data.size()) - 10; }),
         all, "CRC mismatch", Out::exactly, data.substr(0, data.size() - 10)},
        {"size stated beyond the data",
         with([&](auto& m) { m.statedSize = static_cast<int64_t>(data.size()) + 1000; }), all,
         "compressed data cut short", Out::exactly, data},
        {"cut short", with([](auto& m) { m.packed.resize(m.packed.size() / 2); }), all,
         "compressed data cut short", Out::aPrefix, ""},
        {"header overwritten", with([](auto& m) { m.packed.replace(0, 4, "\xFF\xFF\xFF\xFF"); }), all,
         "compressed data corrupt", Out::aPrefix, ""},
        // Found by the method's own check or by the CRC, whichever comes first.
        {"a byte flipped inside", with([](auto& m) { m.packed[m.packed.size() / 2] ^= 0x55; }), all,
         nullptr, Out::anything, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::string failure;
      auto reader = openZip(memorySource(archive_test::zipArchive({c.member})), failure);
      ASSERT_TRUE(reader) << failure;
      ASSERT_EQ(reader->members()[0].unreadable, "");
      Extraction got = reader->extract(0, c.limit);
      if (c.failure) {
        EXPECT_EQ(got.failure, c.failure);
      } else {
        EXPECT_NE(got.failure, "");
      }
      EXPECT_LE(got.bytes.size(), c.member.statedSize >= 0 ? size_t(c.member.statedSize) : data.size());
      if (c.out == Out::exactly) {
        EXPECT_EQ(got.bytes.size(), c.bytes.size());
        EXPECT_TRUE(textOf(got.bytes) == c.bytes);
      } else if (c.out == Out::aPrefix) {
        EXPECT_LT(got.bytes.size(), data.size());
        EXPECT_TRUE(textOf(got.bytes) == data.substr(0, got.bytes.size()));
      }
    }
  }
}

// Input cut into pieces anywhere (the LZMA header split among them too)
// decodes alike.
TEST(LibraryMethods, InputInPiecesOfAnySizeDecodesAlike) {
  if (archive_test::sevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  const std::string data = libraryData();
  for (const LibraryMethod& lib : kLibraryMethods) {
    SCOPED_TRACE(lib.sevenZipName);
    archive_test::LocalMember packed = archive_test::sevenZipPacked(lib.sevenZipName, data);
    ASSERT_EQ(packed.method, lib.method);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, packed.packed.size()}) {
      SCOPED_TRACE(piece);
      SpanPieces pieces(bytesOf(packed.packed), piece);
      std::vector<uint8_t> out;
      EXPECT_EQ(lib.decode(pieces, data.size(), out), DecodeStatus::complete);
      EXPECT_TRUE(textOf(out) == data);
    }
  }
}

// A program's header from a bzip2 member of 3.5 MiB is had from its first
// block: the rest of the member is not read.
TEST(LibraryMethods, APrefixOfALargeBzip2MemberReadsOnlyWhatItNeeds) {
  if (archive_test::sevenZip().empty()) GTEST_SKIP() << "7-Zip is not installed";
  const std::string data = "MZ" + archive_test::noise(7 << 19, 11);
  archive_test::LocalMember packed = archive_test::sevenZipPacked("BZip2", data);
  ASSERT_EQ(packed.method, 12);
  auto source = std::make_shared<CountingSource>(
      memorySource(archive_test::zipArchive({archive_test::packedMember("BIG.EXE", data, packed)})));
  std::string failure;
  auto reader = openZip(source, failure);
  ASSERT_TRUE(reader) << failure;
  source->read = 0;
  Extraction head = reader->extract(0, 64);
  EXPECT_EQ(head.failure, "");
  EXPECT_EQ(textOf(head.bytes), data.substr(0, 64));
  EXPECT_LT(source->read, static_cast<int64_t>(packed.packed.size() / 2));
  Extraction whole = reader->extract(0, 64 << 20);
  EXPECT_EQ(whole.failure, "");
  EXPECT_TRUE(textOf(whole.bytes) == data);
}

// ARJ: every method Debian's arj writes decodes to the original.
TEST(ArjDecoders, EveryMethodOfDebiansArjDecodes) {
  if (!archive_test::haveTool("arj")) GTEST_SKIP() << "Debian's arj is not installed";
  support::TempTree tree("AJ");
  std::string data = sampleText();
  for (int i = 0; i < 40; ++i) data += sampleText().substr(static_cast<size_t>(i) * 97, 3000);
  archive_test::writeWhole(tree.path("DATA.BIN"), data);
  for (int method = 0; method <= 4; ++method) {
    SCOPED_TRACE(method);
    const std::string archive = "M" + std::to_string(method) + ".ARJ";
    ASSERT_EQ(shell("cd " + quoted(tree.root()) + " && arj a -m" + std::to_string(method) + " -y " +
                    archive + " DATA.BIN >/dev/null"),
              0);
    std::string failure;
    auto reader = openArj(memorySource(readWhole(tree.path(archive))), failure);
    ASSERT_TRUE(reader) << failure;
    ASSERT_EQ(reader->members().size(), 1u);
    Extraction got = reader->extract(0, 1 << 20);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(textOf(got.bytes), data);
    // Cut short, the member is told so.
    std::string whole = readWhole(tree.path(archive));
    auto cut = openArj(memorySource(whole.substr(0, whole.size() * 3 / 4)), failure);
    if (cut && !cut->members().empty()) {
      EXPECT_NE(cut->extract(0, 1 << 20).failure, "");
    }
  }
}

}  // namespace
}  // namespace paksniff
