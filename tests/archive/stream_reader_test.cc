// The readers of LZH, ARJ and libarchive's formats, met directly over bytes
// in memory: a stream or solid archive read whole in one pass gives what a
// pass per member gives; memory follows the bytes that arrive, not the
// sizes an archive states; damage is named and what came before it kept.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "archive/archive_test_support.h"
#include "platform/archive/archive_format.h"
#include "platform/archive/archive_reader.h"
#include "fixtures/program_files.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;
using archive_test::LzhMember;
using archive_test::lzhArchive;
using archive_test::quoted;
using archive_test::readWhole;
using archive_test::shell;

const fs::path kSamples = PAKSNIFF_ARCHIVES_DIR;
constexpr size_t kWhole = size_t{64} << 20;

std::shared_ptr<ByteSource> memorySource(const std::string& bytes) {
  return std::make_shared<MemorySource>(std::make_shared<HeldBytes>(
      std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr));
}

std::string textOf(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// Counts the bytes read through it.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(const std::string& bytes) : inner_(memorySource(bytes)) {}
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

using Opener = std::unique_ptr<ArchiveReader> (*)(std::shared_ptr<ByteSource>, std::string&);

struct Opened {
  std::unique_ptr<ArchiveReader> reader;
  std::string failure;
};

Opened openWith(Opener opener, std::shared_ptr<ByteSource> source) {
  Opened opened;
  opened.reader = opener(std::move(source), opened.failure);
  return opened;
}

std::vector<std::string> paths(const ArchiveReader& reader) {
  std::vector<std::string> out;
  for (const ArchiveMember& m : reader.members()) out.push_back(m.path);
  return out;
}

// Programs of a few KiB each, some repeated in part (so they pack), named
// as a DOS collection would have them.
std::map<std::string, std::string> programs(int count) {
  std::map<std::string, std::string> files;
  for (int n = 0; n < count; ++n) {
    std::string name = "GAMES/P" + std::to_string(1000 + n) + (n % 4 == 0 ? ".COM" : ".EXE");
    files[name] = fixtures::signatureFile(1 + n % 17) + archive_test::noise(500 + (n * 37) % 3000, static_cast<uint32_t>(n));
  }
  return files;
}

// An archive made by a shell command run in a tree holding `files`.
std::string made(const std::map<std::string, std::string>& files, const std::string& command) {
  support::TempTree tree("SR");
  for (const auto& [name, data] : files) tree.file(name, data);
  if (shell("cd " + quoted(tree.root()) + " && { " + command + "; } >/dev/null 2>&1") != 0) return "";
  return readWhole(tree.path("OUT"));
}

LzhMember lzhMember(std::string name, std::string data, int level = 2) {
  LzhMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.level = level;
  return m;
}

std::string lzhOf(const std::map<std::string, std::string>& files, int level = 2) {
  std::vector<LzhMember> members;
  for (const auto& [name, data] : files) {
    members.push_back(lzhMember(level == 2 ? name : name.substr(name.rfind('/') + 1), data, level));
  }
  return lzhArchive(members);
}

// Each member as extract() gives it, whole or as a prefix of `limit`; the
// last first, so that no read goes on from where the one before stopped.
std::vector<Extraction> onePerPass(ArchiveReader& reader, size_t limit) {
  std::vector<Extraction> out(reader.members().size());
  for (size_t i = out.size(); i > 0; --i) out[i - 1] = reader.extract(i - 1, limit);
  return out;
}

// The members `wanted` in one extractAll; the others stay empty, marked "-".
std::vector<Extraction> oneForAll(ArchiveReader& reader, const std::vector<bool>& wanted, size_t limit) {
  std::vector<Extraction> out(reader.members().size());
  for (Extraction& e : out) e.failure = "-";
  size_t last = 0;
  bool ordered = true;
  reader.extractAll(wanted, limit, [&](size_t index, Extraction&& got) {
    ordered = ordered && (index >= last) && wanted[index];
    last = index;
    out[index] = std::move(got);
    return true;
  });
  EXPECT_TRUE(ordered) << "members in archive order, only those wanted";
  return out;
}

void expectSameAsOnePerPass(ArchiveReader& reader) {
  const size_t count = reader.members().size();
  for (size_t limit : {kWhole, size_t{100}}) {
    SCOPED_TRACE(limit);
    const std::vector<Extraction> each = onePerPass(reader, limit);
    // Every member, then every third (the others passed over, a prefix
    // read leaves the rest of its member to pass over).
    for (int stride : {1, 3}) {
      std::vector<bool> wanted(count);
      for (size_t i = 0; i < count; i += static_cast<size_t>(stride)) wanted[i] = true;
      const std::vector<Extraction> all = oneForAll(reader, wanted, limit);
      for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(reader.members()[i].path);
        if (!wanted[i]) {
          EXPECT_EQ(all[i].failure, "-");
          continue;
        }
        EXPECT_EQ(all[i].failure, each[i].failure);
        EXPECT_TRUE(all[i].bytes == each[i].bytes);
      }
    }
  }
}

struct StreamCase {
  const char* what;
  Opener opener;
  std::function<std::string(const std::map<std::string, std::string>&)> make;
  bool streamed;
};

const StreamCase kStreamCases[] = {
    {"LZH, level 2", openLzh, [](const auto& f) { return lzhOf(f, 2); }, true},
    {"LZH, level 0", openLzh, [](const auto& f) { return lzhOf(f, 0); }, true},
    {"tar.gz", openLibarchive, [](const auto& f) { return made(f, "tar czf OUT GAMES"); }, true},
    {"tar.bz2", openLibarchive, [](const auto& f) { return made(f, "tar cjf OUT GAMES"); }, true},
    {"tar.xz", openLibarchive, [](const auto& f) { return made(f, "tar cJf OUT GAMES"); }, true},
    {"solid 7z", openLibarchive,
     [](const auto& f) { return made(f, archive_test::sevenZip() + " a -t7z -ms=on OUT.7z GAMES && mv OUT.7z OUT"); }, true},
    {"plain tar", openLibarchive, [](const auto& f) { return made(f, "tar cf OUT GAMES"); }, false},
    {"ISO 9660", openLibarchive, [](const auto& f) { return made(f, "genisoimage -quiet -R -o OUT GAMES"); }, false},
};

// Every member of each format, read in one pass and one pass per member,
// is the file it was made of; reading them all reads the archive once.
TEST(StreamReaders, OnePassGivesWhatAPassPerMemberGivesAndReadsTheArchiveOnce) {
  const auto files = programs(60);
  for (const StreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.make(files);
    ASSERT_FALSE(bytes.empty()) << "the tool failed";
    auto source = std::make_shared<CountingSource>(bytes);
    Opened opened = openWith(c.opener, source);
    ASSERT_TRUE(opened.reader) << opened.failure;
    EXPECT_EQ(opened.failure, "");
    ArchiveReader& reader = *opened.reader;
    EXPECT_EQ(reader.streamed(), c.streamed);
    std::vector<bool> wanted(reader.members().size());
    size_t programsSeen = 0;
    for (size_t i = 0; i < wanted.size(); ++i) wanted[i] = !reader.members()[i].directory;
    source->read = 0;
    reader.extractAll(wanted, kWhole, [&](size_t index, Extraction&& got) {
      // Some formats keep the folder, some do not; LHA takes names of level
      // 0 as DOS names, and lower-cases them.
      std::string path = reader.members()[index].path;
      std::transform(path.begin(), path.end(), path.begin(), [](char ch) { return std::toupper(static_cast<unsigned char>(ch)); });
      auto file = files.find(path.rfind("GAMES/", 0) == 0 ? path : "GAMES/" + path);
      EXPECT_NE(file, files.end()) << path;
      if (file != files.end()) {
        EXPECT_EQ(got.failure, "") << path;
        EXPECT_TRUE(textOf(got.bytes) == file->second) << path;
        ++programsSeen;
      }
      return true;
    });
    EXPECT_EQ(programsSeen, files.size());
    // About the archive's size (a block of read-ahead more): one pass, or
    // reads that go on from where the last stopped.
    EXPECT_LE(source->read, static_cast<int64_t>(bytes.size()) + (256 << 10));
    EXPECT_GE(source->read, static_cast<int64_t>(bytes.size()) / 2);
    expectSameAsOnePerPass(reader);
  }
}

// A member of a plain tar is read from its own header: each costs about its
// own size, not a pass over the members before it.
TEST(StreamReaders, APlainTarMemberIsReadFromItsOwnHeader) {
  auto files = programs(200);
  files["GAMES/" + std::string(120, 'L') + ".EXE"] = fixtures::signatureFile(2);  // a GNU long name
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    const std::string bytes = made(files, std::string("tar --format=") + format + " -cf OUT GAMES");
    auto source = std::make_shared<CountingSource>(bytes);
    Opened opened = openWith(openLibarchive, source);
    ASSERT_TRUE(opened.reader) << opened.failure;
    const auto& members = opened.reader->members();
    // Last first: no read goes on from the one before.
    for (size_t i = members.size(); i-- > 0;) {
      if (members[i].directory) continue;
      source->read = 0;
      Extraction got = opened.reader->extract(i, kWhole);
      const std::string& path = members[i].path;
      EXPECT_EQ(got.failure, "") << path;
      EXPECT_TRUE(textOf(got.bytes) == files.at(path)) << path;
      EXPECT_LE(source->read, (128 << 10) + members[i].size) << path;
    }
  }
}

// A stream cut short or damaged fails the members it took alike in both
// kinds of pass, and those before the damage are whole.
TEST(StreamReaders, DamageFailsTheSameMembersInBothKindsOfPass) {
  const auto files = programs(30);
  const std::string tgz = made(files, "tar czf OUT GAMES");
  std::string lzh = lzhOf(files);
  std::vector<std::string> records = archive_test::lzhRecords(lzh);
  ASSERT_EQ(records.size(), files.size());
  // The CRC of the fourth member is wrong; the archive is cut in the data
  // of its twentieth.
  std::string badCrc;
  for (size_t i = 0; i < records.size(); ++i) {
    std::string r = records[i];
    if (i == 3) r[r.size() - 1] = static_cast<char>(r[r.size() - 1] ^ 0x55);
    badCrc += r;
  }
  size_t cutAt = 0;
  for (size_t i = 0; i < 19; ++i) cutAt += records[i].size();
  cutAt += records[19].size() - 100;
  struct Case {
    const char* what;
    Opener opener;
    std::string bytes;
    const char* listing;  // the reader's failure
  };
  const Case cases[] = {
      {"tar.gz cut", openLibarchive, tgz.substr(0, tgz.size() * 2 / 3), "truncated"},
      {"tar.gz corrupt", openLibarchive, [&] { std::string b = tgz; for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) b[i] = 'x'; return b; }(), ""},
      {"LZH, wrong CRC", openLzh, badCrc + '\0', ""},
      {"LZH cut", openLzh, badCrc.substr(0, cutAt), "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = openWith(c.opener, memorySource(c.bytes));
    ASSERT_TRUE(opened.reader) << opened.failure;
    if (*c.listing) {
      EXPECT_EQ(opened.failure, c.listing);
    }
    ASSERT_GE(opened.reader->members().size(), 3u);
    // Some member fails, the first ones do not.
    std::vector<Extraction> each = onePerPass(*opened.reader, kWhole);
    size_t failed = 0;
    for (const Extraction& e : each) failed += !e.failure.empty();
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(each[1].failure, "");
    expectSameAsOnePerPass(*opened.reader);
  }
}

// The faults of a stream and its headers, each named in one line by the
// reader, with the members before it kept; no reader when nothing is left.
TEST(StreamReaders, EachFaultIsNamedAndWhatCameBeforeItKept) {
  const auto files = programs(6);
  const LzhMember a = lzhMember("A.EXE", fixtures::signatureFile(1));
  const LzhMember b = lzhMember("B.EXE", fixtures::signatureFile(2));
  const LzhMember c = lzhMember("C.COM", fixtures::signatureFile(9));
  const std::string ab = archive_test::lzhMemberBytes(a) + archive_test::lzhMemberBytes(b);
  auto withSecond = [&](LzhMember second, const std::function<void(std::string&)>& damage) {
    std::string header = archive_test::lzhHeader(second);
    damage(header);
    return archive_test::lzhMemberBytes(a) + header + second.data + archive_test::lzhMemberBytes(c) + '\0';
  };
  const std::string tgz = made(programs(40), "tar czf OUT GAMES");
  const std::string tbz = made(programs(400), "tar cf - GAMES | bzip2 -1 > OUT");
  const std::string sevenZ = made(files, archive_test::sevenZip() + " a -t7z OUT.7z GAMES && mv OUT.7z OUT");
  struct Case {
    const char* what;
    Opener opener;
    std::string bytes;
    size_t kept;          // members listed; 0: no reader
    const char* failure;  // the reader's
  };
  const Case cases[] = {
      {"LZH cut inside its second header", openLzh, ab.substr(0, archive_test::lzhMemberBytes(a).size() + 10), 1, "truncated"},
      {"LZH cut in its last member's data", openLzh, ab.substr(0, ab.size() - 5), 2, "truncated"},
      {"LZH cut inside its first header", openLzh, ab.substr(0, 15), 0, "truncated"},
      {"LZH level-0 header size lies", openLzh,
       withSecond(lzhMember("B.EXE", b.data, 0), [](std::string& h) { h[0] = static_cast<char>(h[0] + 6); }), 1,
       "damaged member header after member 1"},
      {"LZH level-1 header sum wrong", openLzh,
       withSecond(lzhMember("B.EXE", b.data, 1), [](std::string& h) { h[1] = static_cast<char>(h[1] + 1); }), 1,
       "damaged member header after member 1"},
      {"LZH level-2 header size lies (short)", openLzh,
       withSecond(b, [](std::string& h) { h[0] = static_cast<char>(h[0] - 4); }), 1, "damaged member header after member 1"},
      {"LZH level-2 header size lies (past the end)", openLzh,
       withSecond(b, [](std::string& h) { h[1] = '\x7F'; }), 1, "truncated"},
      {"LZH level-2 header size lies (long)", openLzh,
       withSecond(b, [](std::string& h) { h[0] = static_cast<char>(h[0] + 3); }), 2, "damaged member header after member 2"},
      {"LZH first header damaged", openLzh, std::string("\x20\x00", 2) + ab.substr(2), 0, "damaged first member header"},
      {"LZH without its end mark", openLzh, ab, 2, ""},
      {"LZH padded with zeros and ^Z", openLzh, ab + std::string(40, '\0') + std::string(90, '\x1A'), 2, ""},
      {"LZH with bytes after its end mark", openLzh, ab + '\0' + "trailing words", 2, ""},
      {"tar.gz cut short", openLibarchive, tgz.substr(0, 3000), 1, "truncated"},
      {"tar.bz2 cut in a later block", openLibarchive, tbz.substr(0, tbz.size() / 2), 100, "truncated"},
      {"7z cut short", openLibarchive, sevenZ.substr(0, sevenZ.size() - 40), 0, "truncated"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_FALSE(k.bytes.empty());
    Opened opened = openWith(k.opener, memorySource(k.bytes));
    EXPECT_EQ(opened.failure, k.failure);
    EXPECT_EQ(opened.failure.find('\n'), std::string::npos);
    if (k.kept == 0) {
      EXPECT_FALSE(opened.reader);
      continue;
    }
    ASSERT_TRUE(opened.reader);
    if (k.opener == openLzh) {
      EXPECT_EQ(opened.reader->members().size(), k.kept);
      EXPECT_EQ(opened.reader->extract(0, kWhole).failure, "");
    } else {
      EXPECT_GE(opened.reader->members().size(), k.kept);
    }
  }
}

// A compressed stream is a tar when its decoded start is a tar header, cut
// short or not; other compressed bytes are no archive.
TEST(StreamReaders, ACompressedTarIsSniffedFromItsDecodedStartEvenCutShort) {
  const auto files = programs(40);
  struct Case {
    const char* what;
    std::string bytes;
    const char* format;  // nullptr: no archive
  };
  const std::string tgz = made(files, "tar czf OUT GAMES");
  const std::string txz = made(files, "tar cJf OUT GAMES");
  const Case cases[] = {
      {"tar.gz", tgz, "libarchive"},
      {"tar.gz cut at 2 KiB", tgz.substr(0, 2048), "libarchive"},
      {"tar.xz cut at 2 KiB", txz.substr(0, 2048), "libarchive"},
      {"tar.bz2", made(files, "tar cjf OUT GAMES"), "libarchive"},
      {"a gzipped program", made(files, "gzip -c GAMES/P1001.EXE > OUT"), nullptr},
      {"a gzipped text cut short", made(files, "gzip -c GAMES/P1001.EXE | head -c 300 > OUT"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = memorySource(c.bytes);
    const ArchiveFormat* format = sniffArchive(*source);
    EXPECT_EQ(format ? std::string(format->name) : "", c.format ? c.format : "");
  }
}

// Sizes an archive states over few bytes cost memory as the bytes arrive:
// the buffers hold what there is, and the member fails.
TEST(StreamReaders, AStatedSizeOverFewBytesCostsOnlyTheBytes) {
  const std::string program = fixtures::signatureFile(1);
  LzhMember lie = lzhMember("LIE.EXE", program);
  lie.statedSize = 0x7FFFFFF0;
  // A tar whose member states 60 MiB over a few KiB, compressed and not.
  std::string tar = made({{"GAMES/BIG.EXE", program + std::string(60 << 20, 'x')}}, "tar cf OUT GAMES");
  ASSERT_FALSE(tar.empty());
  tar.resize(20000);
  const std::string tgz = made({{"GAMES/BIG.EXE", program + archive_test::noise(60 << 20, 1)}},
                               "tar czf - GAMES | head -c 20000 > OUT");
  struct Case {
    const char* what;
    Opener opener;
    std::string bytes;
    const char* failure;
  };
  const Case cases[] = {
      {"LZH", openLzh, lzhArchive({lie}), "compressed data cut short or corrupt"},
      {"plain tar", openLibarchive, tar, "truncated"},
      {"tar.gz", openLibarchive, tgz, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = openWith(c.opener, memorySource(c.bytes));
    ASSERT_TRUE(opened.reader) << opened.failure;
    // The member is the last (a tar has its folder before it).
    const size_t last = opened.reader->members().size() - 1;
    EXPECT_GE(opened.reader->members()[last].size, 60 << 20);
    auto check = [&](const Extraction& got) {
      EXPECT_EQ(got.failure, c.failure);
      EXPECT_LE(got.bytes.size(), c.bytes.size() * 2);
      EXPECT_LE(got.bytes.capacity(), size_t{1} << 20);
    };
    check(opened.reader->extract(last, kWhole));
    std::vector<bool> wanted(last + 1);
    wanted[last] = true;
    opened.reader->extractAll(wanted, kWhole, [&](size_t, Extraction&& got) {
      check(got);
      return true;
    });
  }
}

// An ARJ member stating a compressed size of 0xFFFFFFF0 over 600 bytes of
// data, a file of 1,351 bytes: what is read is what the file holds.
TEST(StreamReaders, AnArjMemberStatingFourGigabytesReadsTheFileOnly) {
  if (!archive_test::haveTool("arj")) GTEST_SKIP() << "Debian's arj is not installed";
  support::TempTree tree("AH");
  tree.file("DATA.BIN", fixtures::signatureFile(1).substr(0, 64) + archive_test::noise(1100, 9));
  ASSERT_EQ(shell("cd " + quoted(tree.root()) + " && arj a -m1 -y H.ARJ DATA.BIN >/dev/null"), 0);
  std::string bytes = readWhole(tree.path("H.ARJ"));
  // The file header follows the main header: its compressed size at 12 of
  // its basic part, the basic part's CRC-32 after it.
  const size_t mainSize = static_cast<uint8_t>(bytes[2]) | static_cast<uint8_t>(bytes[3]) << 8;
  size_t file = 4 + mainSize + 4 + 2;
  ASSERT_EQ(bytes.compare(file, 2, "\x60\xEA"), 0);
  const size_t basic = static_cast<uint8_t>(bytes[file + 2]) | static_cast<uint8_t>(bytes[file + 3]) << 8;
  const size_t packedAt = file + 4 + 12;
  const uint32_t packed = static_cast<uint8_t>(bytes[packedAt]) | static_cast<uint8_t>(bytes[packedAt + 1]) << 8;
  ASSERT_GT(packed, 600u);
  std::string lie;
  archive_test::put32(lie, 0xFFFFFFF0u);
  bytes.replace(packedAt, 4, lie);
  std::string crc;
  archive_test::put32(crc, archive_test::crcOf(bytes.substr(file + 4, basic)));
  bytes.replace(file + 4 + basic, 4, crc);
  // 600 bytes of the member's data, and nothing after them.
  bytes.resize(file + 4 + basic + 4 + 2 + 600);
  EXPECT_GE(bytes.size(), 700u);

  auto source = std::make_shared<CountingSource>(bytes);
  Opened opened = openWith(openArj, source);
  ASSERT_TRUE(opened.reader);
  EXPECT_EQ(opened.failure, "compressed data runs past the end of the archive");
  ASSERT_EQ(opened.reader->members().size(), 1u);
  source->read = 0;
  Extraction got = opened.reader->extract(0, kWhole);
  EXPECT_EQ(got.failure, "compressed data runs past the end of the archive");
  EXPECT_LE(source->read, static_cast<int64_t>(bytes.size()));
  EXPECT_LE(got.bytes.capacity(), size_t{64} << 10);
  // A prefix the bytes there hold is had.
  Extraction head = opened.reader->extract(0, 64);
  EXPECT_EQ(head.failure, "");
  EXPECT_EQ(textOf(head.bytes), readWhole(tree.path("DATA.BIN")).substr(0, 64));
}

// A gzip or bzip2 bomb (a small file, a huge tar) stops the listing past
// 1000 bytes per compressed byte: the members before it stay listed.
TEST(StreamReaders, ACompressedTarBombStopsTheListingAtTheRatio) {
  support::TempTree tree("BO");
  tree.file("GAMES/A.EXE", fixtures::signatureFile(1));
  tree.file("GAMES/C.EXE", fixtures::signatureFile(2));
  ASSERT_EQ(shell("cd " + quoted(tree.root()) + " && truncate -s 256M GAMES/B.BIN && "
                  "tar cf - GAMES/A.EXE GAMES/B.BIN GAMES/C.EXE | bzip2 -9 > BOMB"),
            0);
  const std::string bomb = readWhole(tree.path("BOMB"));
  ASSERT_LT(bomb.size(), 64u << 10);
  Opened opened = openWith(openLibarchive, memorySource(bomb));
  ASSERT_TRUE(opened.reader);
  EXPECT_EQ(opened.failure, "compression ratio beyond 1:1000");
  EXPECT_EQ(paths(*opened.reader), (std::vector<std::string>{"GAMES/A.EXE", "GAMES/B.BIN"}));
  EXPECT_EQ(opened.reader->extract(0, kWhole).failure, "");
  EXPECT_EQ(opened.reader->extract(1, kWhole).failure, "compression ratio beyond 1:1000");
}

// Debian's arj, on Unix, stores a member's time as seconds since the epoch
// and its mode as Unix permissions: they read as `arj l` shows them.
TEST(StreamReaders, ArjMembersMadeOnUnixHaveTheTimesArjListsShows) {
  if (!archive_test::haveTool("arj")) GTEST_SKIP() << "Debian's arj is not installed";
  support::TempTree tree("AT");
  const time_t times[] = {1772600767, 946684800, 1500000000};  // 2026, 2000, 2017
  tree.file("A.EXE", fixtures::signatureFile(1), 0444, times[0]);
  tree.file("B.EXE", fixtures::signatureFile(2), 0644, times[1]);
  tree.file("C.EXE", fixtures::signatureFile(3), 0644, times[2]);
  ASSERT_EQ(shell("cd " + quoted(tree.root()) + " && arj a -y T.ARJ A.EXE B.EXE C.EXE >/dev/null && "
                  "arj l T.ARJ > LIST"),
            0);
  Opened opened = openWith(openArj, memorySource(readWhole(tree.path("T.ARJ"))));
  ASSERT_TRUE(opened.reader) << opened.failure;
  ASSERT_EQ(opened.reader->members().size(), 3u);
  const std::string listing = readWhole(tree.path("LIST"));
  for (size_t i = 0; i < 3; ++i) {
    const ArchiveMember& m = opened.reader->members()[i];
    SCOPED_TRACE(m.path);
    EXPECT_EQ(m.mtime, times[i]);
    // `arj l` writes YY-MM-DD HH:MM:SS in local time.
    std::tm local{};
    const time_t t = static_cast<time_t>(m.mtime);
    localtime_r(&t, &local);
    char shown[32];
    std::strftime(shown, sizeof shown, "%y-%m-%d %H:%M:%S", &local);
    const size_t line = listing.find(m.path);
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(listing.substr(line, listing.find('\n', line) - line).find(shown) != std::string::npos, true)
        << shown << " in " << listing;
    EXPECT_EQ(m.readOnly, i == 0);
  }
}

// The sample LZHs (-lh5-, -lh1-) repeated into one archive of many members
// read alike in both kinds of pass, their CRCs checked.
TEST(StreamReaders, SampleLzhMembersReadAlikeInBothKindsOfPass) {
  std::string many;
  size_t count = 0;
  for (const char* name : {"CHAIN.LZH", "IOMON.LZH", "TCXL_INC.LZH", "COMTRAP.LZH"}) {
    if (!fs::exists(kSamples / name)) GTEST_SKIP() << "the sample archives are not at " << kSamples;
    for (const std::string& record : archive_test::lzhRecords(readWhole(kSamples / name))) {
      many += record;
      ++count;
    }
  }
  many += '\0';
  Opened opened = openWith(openLzh, memorySource(many));
  ASSERT_TRUE(opened.reader) << opened.failure;
  EXPECT_EQ(opened.failure, "");
  ASSERT_EQ(opened.reader->members().size(), count);
  for (const Extraction& e : onePerPass(*opened.reader, kWhole)) EXPECT_EQ(e.failure, "");
  expectSameAsOnePerPass(*opened.reader);
}

}  // namespace
}  // namespace paksniff
