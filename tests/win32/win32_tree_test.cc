// The Windows host's drive over real directories made with the Windows API:
// the directory search (order, DOS names, the attribute mask), attributes
// as the file system keeps them, FAT stamps at the edges of their range,
// opens that fail and opens that must not hinder others, drives.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "platform/dos/dos_names.h"
#include "platform/host/host_platform.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tree.h"
#include "shared/types.h"
#include "win32/win32_scratch.h"

namespace paksniff::win32_test {
namespace {

// Drains the search until next() returns false. Entries stay in the order the platform gave them,
// which the order test below compares directly.
std::vector<FindEntry> search(Platform& platform, const std::string& pattern, uint8_t mask) {
  std::vector<FindEntry> entries;
  std::unique_ptr<DirSearch> s = platform.findFirst(pattern, mask);
  FindEntry entry;
  while (s->next(entry)) entries.push_back(entry);
  return entries;
}

// The result points into entries, so it is good only while that vector lives unchanged; null means
// that no entry has exactly this name.
const FindEntry* named(const std::vector<FindEntry>& entries, const std::string& name) {
  for (const FindEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Call this after making the Scratch: the tests then use relative DOS names, which must resolve in
// the scratch directory.
std::unique_ptr<HostPlatform> platformHere() {
  HostSettings settings;
  settings.progress = false;
  settings.jobs = 1;
  return std::make_unique<HostPlatform>(std::vector<std::string>{}, settings);
}

// Builds a FAT stamp: the date in the high 16 bits, the time in the low. Seven bits of year reach
// from 1980 to 2107, and seconds are halved. For 1993-06-21 13:05:09 the date is 13<<9 | 6<<5 | 21
// = 0x1AD5 and the time 13<<11 | 5<<5 | 4 = 0x68A4, so the result is 0x1AD568A4.
constexpr uint32_t pack(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST(Win32Search, ReportsEntriesInHostByteOrderWithTheAliasRuleOfEveryHost) {
  Scratch scratch;
  // The set mixes letter case, spaces, extra dots and characters outside ASCII, and has two long
  // names that shorten to the same stem and so need different numbers.
  const std::vector<std::wstring> names = {
      L"b.com", L"A.COM", L"Commander Keen.exe", L"\u65E5\u672C.exe", L"x.y.z.exe",
      L"\u00C4RGER.COM", L"long name one.exe", L"long name two.exe"};
  for (const std::wstring& name : names) scratch.file(name, "MZ");
  scratch.dir(L"Sub Dir");

  std::vector<std::string> hostNames;
  for (const std::wstring& name : names) hostNames.push_back(utf8FromWide(name));
  hostNames.push_back("Sub Dir");
  // std::string compares bytes as unsigned, so capitals come before small letters and UTF-8
  // sequences after both: Sub Dir sorts before b.com. The order is settled before the aliases are
  // assigned, and "long name one" comes ahead of "long name two", matching ~1 and ~2 below.
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> expected = {".", ".."};
  for (const std::string& dosName : assignDosNames(hostNames)) expected.push_back(dosName);

  auto platform = platformHere();
  std::vector<std::string> found;
  for (const FindEntry& e : search(*platform, "*.*", attr::directory | attr::hidden | attr::system)) {
    found.push_back(e.name);
  }
  // Comparing whole vectors checks the order and rules out extra entries as well as missing ones.
  EXPECT_EQ(found, expected);
  // The rule's own examples, so both sides cannot be wrong together.
  for (const char* name : {"A.COM", "B.COM", "COMMAN~1.EXE", "LONGNA~1.EXE", "LONGNA~2.EXE",
                           "SUBDIR~1", "\x8E" "RGER.COM"}) {
    // DOS names are code page 437 bytes, in which 0x8E is the capital A with diaeresis.
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
  }
  // A search through the alias reaches the directory.
  scratch.file(L"Sub Dir\\INNER.EXE", "MZ");
  // The list is a temporary that dies with this statement, so the pointer is compared with null
  // and not kept.
  EXPECT_NE(named(search(*platform, "SUBDIR~1\\*.EXE", 0), "INNER.EXE"), nullptr);
}

// Each case: the bits set on the file system, and whether the entry is
// found with an attribute mask of 0 (hidden and system entries are not).
struct AttributeCase {
  const wchar_t* name;
  // Zero skips the attribute call and leaves what creation gave; FILE_ATTRIBUTE_NORMAL makes the
  // call and clears the bits, archive included.
  DWORD set;
  bool directory;
  // False for each directory as well, since a mask of 0 does not ask for directories.
  bool foundWithoutMask;
};

TEST(Win32Search, AttributesAreTheFileSystemsOwn) {
  const AttributeCase cases[] = {
      {L"PLAIN.EXE", 0, false, true},
      {L"RDONLY.EXE", FILE_ATTRIBUTE_READONLY, false, true},
      {L"HIDDEN.EXE", FILE_ATTRIBUTE_HIDDEN, false, false},
      {L"SYSTEM.EXE", FILE_ATTRIBUTE_SYSTEM, false, false},
      {L"ALL.EXE", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false,
       false},
      {L"NOARCH.EXE", FILE_ATTRIBUTE_NORMAL, false, true},
      {L"DIR", 0, true, false},
      {L"HIDDIR", FILE_ATTRIBUTE_HIDDEN, true, false},
      // Read-only means nothing on a Windows directory (Explorer marks
      // customised folders so): it is still a plain directory to walk.
      {L"RODIR", FILE_ATTRIBUTE_READONLY, true, false},
  };
  Scratch scratch;
  for (const AttributeCase& c : cases) {
    if (c.directory) {
      scratch.dir(c.name, c.set);
    } else {
      scratch.file(c.name, "MZ", c.set);
    }
  }
  auto platform = platformHere();
  std::vector<FindEntry> all = search(*platform, "*.*", attr::hidden | attr::system | attr::directory);
  std::vector<FindEntry> plain = search(*platform, "*.*", 0);
  for (const AttributeCase& c : cases) {
    std::string name = utf8FromWide(c.name);
    SCOPED_TRACE(name);
    // The expected value starts from what the file system reports, not from c.set, because
    // creation may add an archive bit. RODIR, for example, reports 0x11; 0x11 & 0x06 is 0, so only
    // the directory bit is expected.
    DWORD kept = GetFileAttributesW(scratch.path(c.name).c_str());
    ASSERT_NE(kept, INVALID_FILE_ATTRIBUTES);
    // A directory keeps only its hidden and system bits.
    uint8_t expected = static_cast<uint8_t>(c.directory ? attr::directory | (kept & 0x06) : kept & 0x27);
    const FindEntry* entry = named(all, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->attr, expected);
    // What was set is there (Wine keeps every bit but a cleared archive bit).
    const DWORD shown = c.directory ? 0x06 : 0x07;
    // Guards against both sides agreeing merely because the attribute was never stored. For RODIR,
    // c.set & shown is 0x01 & 0x06 = 0, so its read-only bit is not asked for.
    EXPECT_EQ(entry->attr & c.set & shown, c.set & shown);
    EXPECT_EQ(entry->attr & attr::directory, c.directory ? attr::directory : 0);
    EXPECT_EQ(named(plain, name) != nullptr, c.foundWithoutMask);
    // The look-up of a single name must give the same byte as the search.
    EXPECT_EQ(platform->fileAttributes(name), std::optional<uint8_t>(expected));
  }
}

struct StampCase {
  int year, month, day, hour, minute, second;
  uint32_t stamp;
};

// Times before 1980 are expected to become the first stamp and times after 2107 the last. Odd
// seconds round down: 9 / 2 = 4 stands for 8, and 59 / 2 = 29 for 58, hence the even seconds in
// the expected column.
TEST(Win32Search, StampsArePackedFromLocalTimeWithinTheFatRange) {
  const StampCase cases[] = {
      {1975, 5, 5, 12, 0, 0, pack(1980, 1, 1, 0, 0, 0)},
      {1979, 12, 31, 23, 59, 59, pack(1980, 1, 1, 0, 0, 0)},
      {1980, 1, 1, 0, 0, 0, pack(1980, 1, 1, 0, 0, 0)},
      {1993, 6, 21, 13, 5, 9, pack(1993, 6, 21, 13, 5, 8)},
      {2044, 2, 29, 1, 2, 3, pack(2044, 2, 29, 1, 2, 2)},
      {2107, 12, 31, 23, 59, 59, pack(2107, 12, 31, 23, 59, 58)},
      {2108, 1, 1, 0, 0, 0, pack(2107, 12, 31, 23, 59, 58)},
      {2200, 7, 1, 12, 0, 0, pack(2107, 12, 31, 23, 59, 58)},
  };
  Scratch scratch;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const StampCase& c = cases[i];
    std::wstring name = L"T" + std::to_wstring(i) + L".EXE";
    scratch.file(name, "MZ");
    // Comes after the file is written, since writing would set a new modification time.
    scratch.setLocalTime(name, c.year, c.month, c.day, c.hour, c.minute, c.second);
  }
  auto platform = platformHere();
  std::vector<FindEntry> entries = search(*platform, "T*.EXE", 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].year);
    const FindEntry* entry = named(entries, "T" + std::to_string(i) + ".EXE");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->time, cases[i].stamp);
  }
}

// Feeds kindOfListed made-up attribute and tag pairs, so no real links are needed, which Windows
// may refuse to an ordinary user. The reparse bit alone does not decide the kind: with a symlink
// tag a directory is not walked, while with the cloud tag it stays a directory.
TEST(Win32Tree, ReparsePointsCountAsTheLinksOfPosix) {
  struct Case {
    uint32_t attributes;
    uint32_t tag;
    HostKind kind;
  };
  const uint32_t dir = FILE_ATTRIBUTE_DIRECTORY, reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0, HostKind::file},
      {dir, 0, HostKind::directory},
      {reparse, IO_REPARSE_TAG_SYMLINK, HostKind::unknown},         // a link to a file: its target
      {dir | reparse, IO_REPARSE_TAG_SYMLINK, HostKind::other},     // never walked
      {dir | reparse, IO_REPARSE_TAG_MOUNT_POINT, HostKind::other}, // a junction
      {dir | reparse, 0, HostKind::other},                          // Wine's link to a directory
      {reparse, IO_REPARSE_TAG_DEDUP, HostKind::file},              // holds the file itself
      {dir | reparse, 0x9000001AU, HostKind::directory},            // a cloud folder
      {FILE_ATTRIBUTE_DEVICE, 0, HostKind::other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindOfListed(c.attributes, c.tag), c.kind) << std::hex << c.attributes << " " << c.tag;
  }
}

TEST(Win32Open, ReadsAListedFileAndSharesItWithOthers) {
  Scratch scratch;
  scratch.file(L"DATA.EXE", "MZ0123456789");
  auto platform = platformHere();
  std::unique_ptr<File> file = platform->openRead("DATA.EXE");
  ASSERT_NE(file, nullptr);
  // MZ and ten digits make 12 bytes.
  EXPECT_EQ(file->size(), 12);
  char buffer[16] = {};
  // Offset 4 skips M, Z, 0 and 1, leaving 8 bytes, fewer than the 16 asked for: a short read
  // returns the count it got.
  ASSERT_TRUE(file->seek(4));
  EXPECT_EQ(file->read(buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "23456789");
  // Seeking past the end is allowed and the next read returns 0; a negative offset is refused.
  EXPECT_TRUE(file->seek(100));
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(file->seek(-1));
  // Others may write and delete while the run reads.
  HANDLE writer = CreateFileW(scratch.path(L"DATA.EXE").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // Opening for writing succeeds only if the handle behind file was opened with write sharing.
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  file->close();
  EXPECT_TRUE(DeleteFileW(scratch.path(L"DATA.EXE").c_str()));
}

TEST(Win32Open, OpensThatCannotBeDoneFailWithTheSystemsReason) {
  Scratch scratch;
  scratch.file(L"LOCKED.EXE", "MZ");
  scratch.file(L"GONE.EXE", "MZ");
  scratch.dir(L"DIR.EXE");
  auto platform = platformHere();
  // Listed first, so each case fails at the open, not at the look-up.
  std::vector<FindEntry> listed = search(*platform, "*.EXE", attr::directory);
  // The directory bit widens the search without shutting out plain files, so both files and
  // DIR.EXE are counted.
  ASSERT_EQ(listed.size(), 3u);
  // Leaves a name that has been listed but has no file behind it.
  DeleteFileW(scratch.path(L"GONE.EXE").c_str());
  // A share mode of 0 makes other opens for reading fail with a sharing violation until holder is
  // closed.
  HANDLE holder = CreateFileW(scratch.path(L"LOCKED.EXE").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const char* name : {"LOCKED.EXE", "GONE.EXE", "DIR.EXE", "NOSUCH.EXE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform->openRead(name), nullptr);
    EXPECT_FALSE(platform->fileFailureReason(name).empty());
  }
  // Asked while holder is still open, so the lock is in force at the time of the question.
  EXPECT_EQ(platform->fileFailureReason("LOCKED.EXE"), systemMessage(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  // The same name opens once the lock is gone, so an earlier failure must not be remembered
  // against it.
  EXPECT_NE(platform->openRead("LOCKED.EXE"), nullptr);
}

TEST(Win32Drives, EachDriveLetterIsADriveWithItsCurrentDirectory) {
  Scratch scratch;
  auto platform = platformHere();
  const std::string dosRoot = scratch.dosRoot();
  // Keeps dosRoot.size() - 4 below from wrapping round.
  ASSERT_GE(dosRoot.size(), 4u);
  // Drive numbers start at 1 for A, so C gives 'C' - 'A' + 1 = 3.
  const uint8_t drive = static_cast<uint8_t>(dosRoot[0] - 'A' + 1);
  EXPECT_EQ(platform->currentDrive(), drive);
  EXPECT_EQ(platform->currentDirectory(drive), dosRoot.substr(3, dosRoot.size() - 4));

  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  const std::wstring driveRoot(dosRoot.begin(), dosRoot.begin() + 3);
  ASSERT_TRUE(GetDiskFreeSpaceW(driveRoot.c_str(), &sectors, &bytes, &freeClusters, &clusters));
  // A cluster is sectors times bytes per sector, for example 8 * 512 = 4096. The cast widens
  // before the multiplication.
  EXPECT_EQ(platform->clusterBytes(drive, dosRoot), static_cast<int64_t>(sectors) * bytes);

  // A letter the host has no drive for: nothing there, and no failure.
  DWORD present = GetLogicalDrives();
  // Bit n of the mask stands for the letter 'A' + n, so the scan runs from Z down to the first
  // clear bit. It ends at -1 if all 26 letters are taken, which the assertion below rejects.
  int missing = 25;
  while (missing >= 0 && (present & (1u << missing))) --missing;
  ASSERT_GE(missing, 0);
  const std::string letter(1, static_cast<char>('A' + missing));
  EXPECT_TRUE(search(*platform, letter + ":\\*.*", attr::directory).empty());
  EXPECT_EQ(platform->openRead(letter + ":\\X.EXE"), nullptr);
  // missing counts from 0 and drive numbers from 1, hence the added 1.
  EXPECT_EQ(platform->currentDirectory(static_cast<uint8_t>(missing + 1)), "");
  EXPECT_FALSE(platform->hostDirectory(letter + ":\\").has_value());

  // Another drive is searched from its own root.
  for (int other = 0; other < 26; ++other) {
    // Skips absent letters and the scratch directory's own drive; other counts from 0 and drive
    // from 1.
    if (!(present & (1u << other)) || other + 1 == drive) continue;
    const std::string root = std::string(1, static_cast<char>('A' + other)) + ":\\";
    DWORD kind = GetDriveTypeW(std::wstring(root.begin(), root.end()).c_str());
    // Removable and network drives are passed over, as they may have no medium or not answer.
    if (kind != DRIVE_FIXED) continue;
    std::optional<HostDirectoryInfo> info = platform->hostDirectory(root);
    ASSERT_TRUE(info.has_value()) << root;
    EXPECT_EQ(info->hostPath, root);
    // One other fixed drive is enough. On a machine with none, the loop ends without checking
    // anything.
    break;
  }
}

}  // namespace
}  // namespace paksniff::win32_test
