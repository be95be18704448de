#include "enumerate/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

// Packs the DOS way: date in the high word, time in the low word, seconds halved, so an odd second
// is lost. The year must be 1980 or later. stamp(1991, 12, 7, 13, 5, 8) gives 0x1787 and 0x68A4,
// together 0x178768A4.
uint32_t stamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::vector<std::string> names(const std::vector<FileEntry>& list) {
  std::vector<std::string> result;
  for (const FileEntry& e : list) result.push_back(e.name);
  return result;
}

class FileListTest : public ::testing::Test {
 protected:
  // The file gets `size` filler bytes, because the listed size follows from its content.
  void add(const std::string& name, size_t size, uint32_t time = 0, uint8_t attributes = 32) {
    vp.addFile("C:\\D\\" + name, std::string(size, 'x'), attributes, time);
  }
  std::vector<std::string> list(const std::string& pattern, char key) {
    return names(buildFileList(vp, "C:\\D\\", pattern, key));
  }
  VirtualPlatform vp;
};

TEST_F(FileListTest, NothingMatchingGivesNoList) {
  add("A.EXE", 10);
  EXPECT_TRUE(buildFileList(vp, "C:\\D\\", "*.COM", 'S').empty());
  EXPECT_TRUE(buildFileList(vp, "C:\\NOWHERE\\", "*.EXE", 'S').empty());
  EXPECT_TRUE(vp.written().empty());
}

TEST_F(FileListTest, ListsEveryKindOfFileButNoDirectory) {
  // Sizes rise from 1 to 5 in order of adding, so the size key returns exactly this order whatever
  // order the search reports.
  add("PLAIN.COM", 1);
  add("RO.COM", 2, 0, attr::readOnly);
  add("HID.COM", 3, 0, attr::hidden | attr::archive);
  add("SYS.COM", 4, 0, attr::system);
  add("NONE.COM", 5, 0, 0);
  vp.addDirectory("C:\\D\\SUB.COM");
  vp.addFile("C:\\D\\VOL.COM", "", attr::volume);
  EXPECT_EQ(list("*.COM", 'S'),
            (std::vector<std::string>{"PLAIN.COM", "RO.COM", "HID.COM", "SYS.COM", "NONE.COM"}));
}

TEST_F(FileListTest, EntryKeepsWhatTheSearchGave) {
  uint32_t when = stamp(1991, 12, 7, 13, 5, 8);
  add("ONE.EXE", 1234, when, attr::readOnly | attr::archive);
  std::vector<FileEntry> found = buildFileList(vp, "C:\\D\\", "*.EXE", 'S');
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "ONE.EXE");
  EXPECT_EQ(found[0].size, 1234);
  EXPECT_EQ(found[0].time, when);
  EXPECT_EQ(found[0].attr, attr::readOnly | attr::archive);
}

TEST_F(FileListTest, SizeKeyKeepsEqualSizesInSearchOrder) {
  // The search gives host byte order: the host name c.com (C.COM) comes
  // after the upper-case names.
  add("c.com", 20);
  add("A.COM", 10);
  add("Z.COM", 20);
  add("B.COM", 10);
  add("BIG.COM", 30);
  add("Y.COM", 20);
  EXPECT_EQ(list("*.COM", 'S'), (std::vector<std::string>{"A.COM", "B.COM", "Y.COM", "Z.COM",
                                                          "C.COM", "BIG.COM"}));
}

TEST_F(FileListTest, NameKeyComparesBytesShorterFirst) {
  add("ABC.COM", 1);
  add("AB.COM", 1);
  add("A.COM", 1);
  add("\x80.COM", 1);  // a byte above 127 sorts after the letters
  add("B.COM", 1);
  // Bytes must compare unsigned: as a signed char 0x80 is -128 and would lead the list.
  EXPECT_EQ(list("*.COM", 'N'),
            (std::vector<std::string>{"A.COM", "AB.COM", "ABC.COM", "B.COM", "\x80.COM"}));
}

TEST_F(FileListTest, DateKeyTakesTheWholeStampSigned) {
  add("NOON.COM", 1, stamp(1991, 6, 1, 12, 0, 0));
  // The high word is 0x8021 here and 0xF021 for LATER.COM; read as signed, both stamps are
  // negative with this one lower, so they precede even 1985.
  add("LATE.COM", 1, stamp(2044, 1, 1, 0, 0, 0));   // top bit set: negative
  add("MORN.COM", 1, stamp(1991, 6, 1, 8, 0, 0));
  add("OLD.COM", 1, stamp(1985, 3, 4, 23, 0, 0));
  add("LATER.COM", 1, stamp(2100, 1, 1, 0, 0, 0));
  add("SAME.COM", 1, stamp(1991, 6, 1, 8, 0, 0));
  EXPECT_EQ(list("*.COM", 'D'),
            (std::vector<std::string>{"LATE.COM", "LATER.COM", "OLD.COM", "MORN.COM",
                                      "SAME.COM", "NOON.COM"}));
}

TEST_F(FileListTest, TimeKeyIgnoresTheDate) {
  add("NINE.COM", 1, stamp(1985, 1, 1, 9, 0, 0));
  add("EIGHT.COM", 1, stamp(1999, 1, 1, 8, 0, 0));
  // The time word is 0xBF7D, against 0x4000 for eight o'clock; taken as a signed 16-bit value it
  // would wrongly sort first.
  add("EVE.COM", 1, stamp(1980, 1, 1, 23, 59, 58));  // high half of the time word set
  add("EIGHT2.COM", 1, stamp(1980, 5, 5, 8, 0, 0));
  EXPECT_EQ(list("*.COM", 'T'),
            (std::vector<std::string>{"EIGHT.COM", "EIGHT2.COM", "NINE.COM", "EVE.COM"}));
}

TEST_F(FileListTest, SearchesTheDirectoryWithThePattern) {
  add("FOO1.COM", 1);
  add("BAR.COM", 1);
  add("FOO2.EXE", 1);
  add("FOO3.COM", 1);
  EXPECT_EQ(list("FOO*.COM", 'S'), (std::vector<std::string>{"FOO1.COM", "FOO3.COM"}));
}

}  // namespace
}  // namespace paksniff
