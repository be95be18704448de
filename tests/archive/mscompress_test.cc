// Files packed by Microsoft's COMPRESS: SZDD files Debian's mscompress
// makes, expanded as msexpand expands them; KWAJ files of each method made
// by the tests' writer (no Debian tool writes KWAJ); the names and times
// the member takes from its container; and streams cut short or claiming
// more than they hold (neither format keeps a check value).
#include <gtest/gtest.h>

#include <filesystem>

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

std::string lines(size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n) out += "SETUP copies file " + std::to_string(n % 97) + " of the disk\r\n";
  return out.substr(0, size);
}

// What the tests pack: a program, text past several rings and MSZIP blocks,
// spaces (which the ring starts with), and a short program (mscompress
// loses bytes of files under 17 bytes: msexpand expands them wrong too).
std::map<std::string, std::string> inputs() {
  return {
      {"PROG.EXE", fixtures::signatureFile(2) + archive_test::noise(5000, 3)},
      {"README.TXT", lines(150000)},
      {"BLANK.TXT", std::string(5000, ' ') + "x"},
      {"SHORT.COM", std::string("\xB4\x09\xBA\x08\x01\xCD\x21\xC3") + "Hello from a COM file$"},
  };
}

// `data` as mscompress packs it.
std::string mscompressed(support::TempTree& tree, const std::string& name, const std::string& data) {
  archive_test::writeWhole(tree.path(name), data);
  std::filesystem::remove(tree.path(name + "_"));
  if (shell("cd " + quoted(tree.root()) + " && mscompress " + quoted(name)) != 0) return "";
  return readWhole(tree.path(name + "_"));
}

class Mscompress : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!archive_test::haveTool("mscompress") || !archive_test::haveTool("msexpand")) {
      GTEST_SKIP() << "Debian's mscompress is not installed";
    }
  }
  support::TempTree tree_{"MS"};
};

// Each file mscompress packs expands to itself, as msexpand expands it; by
// the decoder, and by the reader as its one member.
TEST_F(Mscompress, SzddFilesExpandAsMsexpandExpandsThem) {
  for (const auto& [name, data] : inputs()) {
    SCOPED_TRACE(name);
    const std::string packed = mscompressed(tree_, name, data);
    ASSERT_GT(packed.size(), 14u);
    ASSERT_EQ(shell("cd " + quoted(tree_.root()) + " && msexpand < " + quoted(name + "_") + " > EXPANDED"), 0);
    EXPECT_EQ(readWhole(tree_.path("EXPANDED")), data);
    std::vector<uint8_t> out;
    EXPECT_EQ(szddExpand(bytesOf(packed.substr(14)), data.size(), out), DecodeStatus::complete);
    EXPECT_EQ(textOf(out), data);
    std::string failure;
    auto reader = openSzdd(memorySource(packed), failure);
    ASSERT_TRUE(reader) << failure;
    ASSERT_EQ(reader->members().size(), 1u);
    EXPECT_EQ(reader->members()[0].size, static_cast<int64_t>(data.size()));
    Extraction got = reader->extract(0, 1 << 20);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(textOf(got.bytes), data);
  }
}

// KWAJ of every method read here: stored, XOR, SZDD's coding (as
// mscompress makes it) and MSZIP (with and without block lengths); with the
// size stated and without; and method 3 named as not read.
TEST_F(Mscompress, KwajFilesOfEachMethodExpandToTheirFile) {
  for (const auto& [name, data] : inputs()) {
    SCOPED_TRACE(name);
    std::string xored = data;
    for (char& c : xored) c = static_cast<char>(~c);
    const std::string szdd = mscompressed(tree_, name, data).substr(14);
    struct Method {
      int method;
      std::string coded;
    };
    const Method methods[] = {{0, data}, {1, xored}, {2, szdd}, {4, archive_test::mszip(data, false)},
                              {4, archive_test::mszip(data, true)}};
    for (const Method& m : methods) {
      for (bool sized : {true, false}) {
        SCOPED_TRACE(std::to_string(m.method) + (sized ? " sized" : " unsized"));
        archive_test::KwajFile kwaj;
        kwaj.method = m.method;
        kwaj.data = m.coded;
        kwaj.size = sized ? static_cast<int64_t>(data.size()) : -1;
        kwaj.extra = "\x01\x02";
        kwaj.text = "packed for the tests";
        std::string failure;
        auto reader = openKwaj(memorySource(archive_test::kwajBytes(kwaj)), failure);
        ASSERT_TRUE(reader) << failure;
        ASSERT_EQ(reader->members().size(), 1u);
        EXPECT_EQ(reader->members()[0].size, static_cast<int64_t>(data.size()));
        Extraction got = reader->extract(0, 1 << 20);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(textOf(got.bytes), data);
      }
    }
  }
  archive_test::KwajFile lzh;
  lzh.method = 3;
  lzh.data = "....";
  lzh.size = 100;
  std::string failure;
  auto reader = openKwaj(memorySource(archive_test::kwajBytes(lzh)), failure);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->members()[0].unreadable, "compression method 3 not read here");
  EXPECT_EQ(reader->extract(0, 100).failure, "compression method 3 not read here");
}

// Streams cut short and claiming more than they hold stop with their
// status within their bounds; a prefix is had alone.
TEST_F(Mscompress, StreamsCutShortOrOverclaimingStopWithinTheirBounds) {
  const std::string data = inputs()["README.TXT"];
  const std::string szdd = mscompressed(tree_, "README.TXT", data).substr(14);
  using Decoder = DecodeStatus (*)(std::span<const uint8_t>, size_t, std::vector<uint8_t>&);
  struct Stream {
    const char* what;
    Decoder decode;
    std::string coded;
  };
  const Stream streams[] = {
      {"SZDD", szddExpand, szdd},
      {"MSZIP", mszipInflate, archive_test::mszip(data, false)},
      {"MSZIP with lengths", mszipInflate, archive_test::mszip(data, true)},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.what);
    std::vector<uint8_t> out;
    EXPECT_EQ(s.decode(bytesOf(s.coded), data.size(), out), DecodeStatus::complete);
    EXPECT_EQ(textOf(out), data);
    EXPECT_EQ(s.decode(bytesOf(s.coded.substr(0, s.coded.size() / 2)), data.size(), out), DecodeStatus::cutShort);
    EXPECT_LT(out.size(), data.size());
    EXPECT_EQ(data.compare(0, out.size(), textOf(out)), 0);
    EXPECT_EQ(s.decode(bytesOf(s.coded), data.size() * 2, out), DecodeStatus::cutShort);
    EXPECT_EQ(textOf(out), data);
    EXPECT_EQ(s.decode(bytesOf(s.coded), 100, out), DecodeStatus::complete);
    EXPECT_EQ(textOf(out), data.substr(0, 100));
  }
  // A block that is not Deflate, and one not opened by "CK".
  std::vector<uint8_t> out;
  EXPECT_EQ(mszipInflate(bytesOf(std::string("CK\xFF\xFF\xFF\xFF", 6)), 10, out), DecodeStatus::corrupt);
  EXPECT_EQ(mszipInflate(bytesOf(std::string("XY\x03\x00", 4)), 10, out), DecodeStatus::corrupt);
  // Blocks that give nothing are not followed for long.
  std::string empty;
  for (int i = 0; i < 100000; ++i) empty += std::string("CK\x03\x00", 4);
  EXPECT_EQ(mszipInflate(bytesOf(empty), 10, out), DecodeStatus::corrupt);

  // Through the reader: the size claimed is more than the data holds.
  std::string lying = mscompressed(tree_, "README.TXT", data);
  lying[10] = '\xFF';
  lying[11] = '\xFF';
  lying[12] = '\x07';
  std::string failure;
  auto reader = openSzdd(memorySource(lying), failure);
  ASSERT_TRUE(reader) << failure;
  EXPECT_EQ(reader->extract(0, 1 << 20).failure, "compressed data cut short");
}

// The member takes its container's name, with the letter the file keeps
// where it keeps one, and its container's time.
TEST(CompressedFileNames, TheMemberIsNamedAfterItsContainer) {
  auto szdd = [](char kept) {
    std::string bytes("SZDD\x88\xF0\x27\x33\x41", 9);
    bytes += kept;
    archive_test::put32(bytes, 1);
    return bytes + "\xFF" + "A";
  };
  auto kwaj = [](std::string name, std::string extension) {
    archive_test::KwajFile file;
    file.data = "A";
    file.size = 1;
    file.name = std::move(name);
    file.extension = std::move(extension);
    return archive_test::kwajBytes(file);
  };
  struct Case {
    std::string file;
    std::string container;
    std::string member;
  };
  const Case cases[] = {
      {szdd('E'), "/dos/disk1/SETUP.EX_", "SETUP.EXE"},
      {szdd('L'), "C:\\DISK1\\VGA.DL_", "VGA.DLL"},
      {szdd('E'), "/dos/setup.ex_", "setup.exe"},
      {szdd('M'), "/dos/DISKS.ZIP!DISK1/MOUSE.CO_", "MOUSE.COM"},
      {szdd('\0'), "/dos/SETUP.EX_", "SETUP.EX_"},
      {szdd('E'), "/dos/SETUP.BIN", "SETUP.BIN"},
      {kwaj("DRIVER", "SYS"), "/dos/DRIVER.SY_", "DRIVER.SYS"},
      {kwaj("PROG", ""), "/dos/PROG.EX_", "PROG"},
      {kwaj("", "EXE"), "/dos/INSTALL.EX_", "INSTALL.EXE"},
      {kwaj("", ""), "/dos/INSTALL.EX_", "INSTALL.EX_"},
      {kwaj("\x82T\x82", "COM"), "/dos/X.CO_", "\xC3\xA9T\xC3\xA9.COM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container);
    std::string failure;
    auto reader = c.file[0] == 'S' ? openSzdd(memorySource(c.file), failure) : openKwaj(memorySource(c.file), failure);
    ASSERT_TRUE(reader) << failure;
    reader->containedIn(c.container, 739000000);
    ASSERT_EQ(reader->members().size(), 1u);
    EXPECT_EQ(reader->members()[0].path, c.member);
    EXPECT_EQ(reader->members()[0].mtime, 739000000);
    EXPECT_EQ(textOf(reader->extract(0, 10).bytes), "A");
  }
}

}  // namespace
}  // namespace paksniff
