// The directory search, attributes and file access of HostPlatform over
// real directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "host_test_tree.h"
#include "shared/types.h"

namespace paksniff {
namespace {

using testing::TempTree;

// Runs one search to its end and returns name and attribute pairs in the order reported. Nothing
// is sorted here, so callers that compare the whole list check the order as well.
std::vector<std::pair<std::string, int>> search(Platform& platform, const std::string& pattern,
                                                uint8_t mask) {
  // The attribute is widened to int so that a failed comparison prints a number instead of a
  // character.
  std::vector<std::pair<std::string, int>> found;
  auto s = platform.findFirst(pattern, mask);
  FindEntry entry;
  while (s->next(entry)) found.emplace_back(entry.name, entry.attr);
  return found;
}

// Looks up one file by giving its full path as a pattern without wildcards and taking the first
// match. The wide mask lets hidden entries and directories through. When nothing matches, the
// expectation fails but the test goes on with the entry as findFirst and next left it.
FindEntry entryOf(Platform& platform, const std::string& path) {
  auto s = platform.findFirst(path, attr::hidden | attr::system | attr::directory);
  FindEntry entry;
  EXPECT_TRUE(s->next(entry)) << path;
  return entry;
}

// Googletest builds a new fixture object for each test, so no test sees directory listings or
// bound names held by another test's host. The tree is declared first and therefore outlives the
// host on destruction.
class HostDirectoryTest : public ::testing::Test {
 protected:
  TempTree tree;
  std::unique_ptr<HostPlatform> host = testing::hostWithArgs({});
  // The result ends in a backslash, which the tests rely on when they append a name or pattern
  // directly.
  std::string dos() const { return testing::dosPathOf(tree.root()); }
};

TEST_F(HostDirectoryTest, TempDirectoryGetsItsUpperCasedHostPath) {
  char real[PATH_MAX];
  // The expected text below is built from the literal /tmp. Where that is a link, the resolved
  // path would differ, so the test is skipped.
  if (realpath("/tmp", real) == nullptr || std::string(real) != "/tmp") GTEST_SKIP() << "/tmp is a link";
  std::string name = tree.name();
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(dos(), "C:\\TMP\\" + name + "\\");
}

// Results follow the bytes of the host names, not of the DOS names: '.' sorts before capitals and
// capitals before small letters. So Zed.exe is reported before b.com although ZED.EXE would sort
// after B.COM.
TEST_F(HostDirectoryTest, SearchReportsHostByteOrderWithAttributes) {
  tree.file("b.com");
  tree.file("A.COM");
  tree.file("ro.com", "", 0444);
  tree.file("Zed.exe");
  tree.file("long name.exe");
  tree.file(".hidden.com");
  tree.dir("sub");
  tree.dir(".git");
  tree.file("notes.txt");
  const uint8_t all = attr::hidden | attr::system | attr::directory;
  using Found = std::vector<std::pair<std::string, int>>;
  // The attributes are sums: 16 for a directory, 32 for a file, plus 2 for a host name with a
  // leading dot and 1 for a file without write permission. GIT~1 is 16 + 2 = 18, HIDDEN~1.COM is
  // 32 + 2 = 34 and RO.COM is 32 + 1 = 33.
  EXPECT_EQ(search(*host, dos() + "*.*", all),
            (Found{{".", 16}, {"..", 16}, {"GIT~1", 18}, {"HIDDEN~1.COM", 34}, {"A.COM", 32},
                   {"ZED.EXE", 32}, {"B.COM", 32}, {"LONGNA~1.EXE", 32}, {"NOTES.TXT", 32},
                   {"RO.COM", 33}, {"SUB", 16}}));
  // The mask adds to what is reported and does not filter for it: asking for directories still
  // yields plain files. Hidden entries need their own bit, so GIT~1 is missing from the
  // directory-only search. Read-only files appear even with mask 0.
  struct Case {
    std::string pattern;
    uint8_t mask;
    Found found;
  } cases[] = {
      {"*.COM", 0, {{"A.COM", 32}, {"B.COM", 32}, {"RO.COM", 33}}},
      {"*.COM", attr::hidden, {{"HIDDEN~1.COM", 34}, {"A.COM", 32}, {"B.COM", 32}, {"RO.COM", 33}}},
      {"*.*", attr::directory, {{".", 16}, {"..", 16}, {"A.COM", 32}, {"ZED.EXE", 32}, {"B.COM", 32},
                                {"LONGNA~1.EXE", 32}, {"NOTES.TXT", 32}, {"RO.COM", 33}, {"SUB", 16}}},
      {"long*.exe", 0, {{"LONGNA~1.EXE", 32}}},
      {"*.", all, {{".", 16}, {"..", 16}, {"GIT~1", 18}, {"SUB", 16}}},
      {"NOPE.COM", all, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(*host, dos() + c.pattern, c.mask), c.found) << c.pattern;
}

// FIFOs, sockets, dangling links and links to directories are left out of the results, and the
// checks at the end show that leaving them out also bars opening them or asking for their
// attributes.
TEST_F(HostDirectoryTest, WhatIsNeverReported) {
  tree.fifo("A.COM");  // sorts before a.com, but claims no name
  tree.file("a.com", "1234");
  tree.file("target.exe", "123456", 0444);
  tree.socketFile("sock.com");
  tree.link("nowhere.exe", "dangling.exe");
  tree.dir("real");
  tree.link("real", "linkdir");
  tree.link("target.exe", "LINK.EXE");
  tree.link(tree.path("target.exe"), ".abslink.exe");
  const uint8_t all = attr::hidden | attr::system | attr::directory;
  using Found = std::vector<std::pair<std::string, int>>;
  // ABSLIN~1.EXE carries 35 = 32 + 2 + 1: hidden comes from the dot in the link's own name,
  // read-only from the mode 0444 of its target. A.COM is the regular file a.com, since the FIFO of
  // that name took no part in the naming.
  EXPECT_EQ(search(*host, dos() + "*.*", all),
            (Found{{".", 16}, {"..", 16}, {"ABSLIN~1.EXE", 35}, {"LINK.EXE", 33}, {"A.COM", 32},
                   {"REAL", 16}, {"TARGET.EXE", 33}}));
  // A link to a file is the file: its size, and its bytes when opened.
  EXPECT_EQ(entryOf(*host, dos() + "LINK.EXE").size, 6);
  auto file = host->openRead(dos() + "LINK.EXE");
  ASSERT_TRUE(file);
  char bytes[8];
  EXPECT_EQ(file->read(bytes, sizeof bytes), 6);
  EXPECT_FALSE(host->openRead(dos() + "LINKDIR"));
  EXPECT_FALSE(host->fileAttributes(dos() + "SOCK.COM"));
}

// Files are looked at only when reported, yet which entries take a name is
// settled by the listing: the aliases are the same whichever query comes
// first, and a file that is no longer one when looked at drops out alone.
TEST_F(HostDirectoryTest, NamesDoNotDependOnWhatWasLookedAtFirst) {
  // All the long names share their first nine letters, so they compete for the same aliases in the
  // order of their last digit. The FIFO (0), the link to a directory (2), the dangling link (4)
  // and the socket (5) use up no number, so files 1, 3, 6 and 7 become ~1, ~2, ~3 and ~4.
  tree.dir("d/sub");
  tree.fifo("d/aaaaaaaaa0.exe");
  tree.file("d/aaaaaaaaa1.exe", "one");
  tree.link("sub", "d/aaaaaaaaa2.exe");
  tree.file("d/aaaaaaaaa3.exe", "three!", 0444);
  tree.link("nowhere", "d/aaaaaaaaa4.exe");
  tree.socketFile("d/aaaaaaaaa5.exe");
  tree.file("d/aaaaaaaaa6.exe", "six");
  tree.link("aaaaaaaaa3.exe", "d/aaaaaaaaa7.exe");
  const std::string d = dos() + "D\\";
  struct Seen {
    std::string name;
    int attr;
    int64_t size;
    // The vectors of this type are compared as a whole below, which needs an equality operator.
    bool operator==(const Seen&) const = default;
  };
  auto files = [&](Platform& p) {
    std::vector<Seen> seen;
    auto s = p.findFirst(d + "*.EXE", 0);
    FindEntry e;
    while (s->next(e)) seen.push_back({e.name, e.attr, e.size});
    return seen;
  };
  // With the hint the search asks for names alone, without it for full entries. Both must agree on
  // which entries are directories, because the caller picks them out by the attribute bit from a
  // result that also holds files.
  auto directories = [&](Platform& p, bool hinted) {
    std::vector<std::string> seen;
    auto s = hinted ? p.findFirst(d + "*.*", attr::directory, SearchNeeds::names)
                    : p.findFirst(d + "*.*", attr::directory);
    FindEntry e;
    while (s->next(e)) {
      if (e.attr & attr::directory) seen.push_back(e.name);
    }
    return seen;
  };
  auto bytesOf = [&](Platform& p, const std::string& name) {
    auto file = p.openRead(d + name);
    char buffer[16];
    // A failed open is turned into -1 and then into "(none)", so it can't be confused with an
    // empty file, which would give an empty string.
    int64_t n = file ? file->read(buffer, sizeof buffer) : -1;
    return n < 0 ? std::string("(none)") : std::string(buffer, static_cast<size_t>(n));
  };
  // The last entry is a link to the file behind ~2, hence the same attribute 33 and size 6 under
  // its own name.
  const std::vector<Seen> expected = {
      {"AAAAAA~1.EXE", 32, 3},
      {"AAAAAA~2.EXE", 33, 6},
      {"AAAAAA~3.EXE", 32, 3},
      {"AAAAAA~4.EXE", 33, 6}};
  const std::vector<std::string> subdirectories = {".", "..", "SUB"};

  // Ways to touch the directory first. A row is run on its own new host, because a listing already
  // held by a shared host would hide any effect of the order.
  struct First {
    const char* what;
    std::function<void(Platform&)> act;
  } firsts[] = {
      {"nothing", [](Platform&) {}},
      {"directories only", [&](Platform& p) { EXPECT_EQ(directories(p, true), subdirectories); }},
      {"all directories", [&](Platform& p) { EXPECT_EQ(directories(p, false), subdirectories); }},
      {"open by alias", [&](Platform& p) { EXPECT_EQ(bytesOf(p, "AAAAAA~2.EXE"), "three!"); }},
      {"attributes by alias",
       [&](Platform& p) { EXPECT_EQ(p.fileAttributes(d + "aaaaaa~4.exe"), 33); }},
  };
  for (const First& first : firsts) {
    auto fresh = testing::hostWithArgs({});
    first.act(*fresh);
    EXPECT_EQ(files(*fresh), expected) << first.what;
    EXPECT_EQ(bytesOf(*fresh, "AAAAAA~3.EXE"), "six") << first.what;
  }

  // Swapped for a FIFO after the listing was read but before it was looked
  // at: it is not reported, and the others keep their names.
  auto fresh = testing::hostWithArgs({});
  // The hinted query makes the host read the listing without looking at the files, which places
  // the swap below between the two steps. A full search here would already have examined the file.
  EXPECT_EQ(directories(*fresh, true), subdirectories);
  ASSERT_EQ(unlink(tree.path("d/aaaaaaaaa1.exe").c_str()), 0);
  tree.fifo("d/aaaaaaaaa1.exe");
  // The remaining names still start at ~2. Numbering them again from what is left would move ~2 to
  // ~1 and make a path collected earlier lead to another file.
  EXPECT_EQ(files(*fresh), (std::vector<Seen>{expected[1], expected[2], expected[3]}));
  EXPECT_FALSE(fresh->fileAttributes(d + "AAAAAA~1.EXE"));
}

TEST_F(HostDirectoryTest, StampsInLocalTimeWithinTheFatRange) {
  const char* oldTz = getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be valid after setenv.
  std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // Packs a DOS time stamp: the date in the upper 16 bits with years counted from 1980, the time
  // in the lower 16 with seconds halved. For 2000-02-29 13:45:31 the date is 20*512 + 2*32 + 29 =
  // 10333 and the time 13*2048 + 45*32 + 15 = 28079. The seven-bit year ends at 1980 + 127 = 2107,
  // which is why later times are held at the last stamp.
  auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
    return static_cast<uint32_t>((((y - 1980) << 9) | (mo << 5) | d) << 16) |
           static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2));
  };
  struct Case {
    const char* name;
    time_t seconds;
    long nanoseconds;
    uint32_t expected;
  } cases[] = {
      {"old.com", 315532799, 0, stamp(1980, 1, 1, 0, 0, 0)},  // 1979-12-31 23:59:59
      {"first.com", 315532800, 0, stamp(1980, 1, 1, 0, 0, 0)},
      {"leap.com", 951831931, 0, stamp(2000, 2, 29, 13, 45, 31)},
      {"frac.com", 946684801, 999999999, stamp(2000, 1, 1, 0, 0, 0)},  // fractions dropped
      {"last.com", 4354819199, 0, stamp(2107, 12, 31, 23, 59, 58)},
      {"late.com", 4354819200, 0, stamp(2107, 12, 31, 23, 59, 58)},  // 2108-01-01
  };
  // All files are created and stamped before the first lookup. The host keeps using a listing it
  // has read, so a file added between lookups could be missed.
  for (const Case& c : cases) {
    tree.file(c.name);
    // The first element is the access time and the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path(c.name).c_str(), times, 0), 0);
  }
  for (const Case& c : cases) EXPECT_EQ(entryOf(*host, dos() + c.name).time, c.expected) << c.name;
  // The time zone belongs to the whole process and would reach later tests. An unset TZ must be
  // unset again, since an empty value is not the same as none.
  if (oldTz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(HostDirectoryTest, SizesBeyondTwoGigabytes) {
  // 3 GiB is 3221225472, above the signed 32-bit limit of 2147483647. The LL suffix keeps the
  // shift itself from overflowing, and truncate extends the file without any data being written.
  const int64_t size = 3LL << 30;
  tree.file("big.exe");
  ASSERT_EQ(truncate(tree.path("big.exe").c_str(), size), 0);
  EXPECT_EQ(entryOf(*host, dos() + "BIG.EXE").size, size);
  auto file = host->openRead(dos() + "BIG.EXE");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), size);
  EXPECT_TRUE(file->seek(size - 1));
  char byte = 'x';
  EXPECT_EQ(file->read(&byte, 4), 1);
  EXPECT_EQ(file->read(&byte, 4), 0);  // the read moved on to the end
}

TEST_F(HostDirectoryTest, FileReadSeekPositionSizeClose) {
  // The blank is dropped for the DOS name, and the eight letters left of it are cut to six to make
  // room for the number: DATAFI~1.BIN.
  tree.file("Data File.bin", "0123456789");
  auto file = host->openRead(dos() + "datafi~1.bin");  // an alias, typed in lower case
  ASSERT_TRUE(file);
  char buffer[16] = {};
  EXPECT_EQ(file->read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(file->read(buffer, 2), 2);  // on from where the last read ended
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_TRUE(file->seek(8));
  EXPECT_EQ(file->read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0);
  EXPECT_TRUE(file->seek(100));  // past the end: allowed, and nothing to read
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(file->seek(-1));
  EXPECT_EQ(file->size(), 10);
  file->close();
}

TEST_F(HostDirectoryTest, OpenFailsForWhatIsNoListedFile) {
  tree.dir("games");
  tree.file("swap.com", "MZ");
  // This search makes the host read the listing while swap.com is still a regular file, so the
  // later open starts from a name the host knows.
  ASSERT_EQ(search(*host, dos() + "*.COM", 0).size(), 1u);
  // Swapped for a FIFO after the listing: the open fails instead of hanging
  // (in a child, which the alarm would end).
  ASSERT_EQ(unlink(tree.path("swap.com").c_str()), 0);
  tree.fifo("swap.com");
  // Opening a FIFO for reading normally blocks until a writer appears. Status 0 means that the
  // open returned and failed; signal 0 means that the alarm did not have to end the child.
  testing::ChildEnd end = testing::inChild([&] { return host->openRead(dos() + "SWAP.COM") ? 1 : 0; });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 0);
  EXPECT_FALSE(host->openRead(dos() + "GAMES"));
  EXPECT_FALSE(host->openRead(dos() + "MISSING.COM"));
  EXPECT_FALSE(host->openRead(dos() + "NOPE\\X.COM"));
  EXPECT_FALSE(host->openRead("D:\\X.COM"));
}

TEST_F(HostDirectoryTest, AttributeQuery) {
  tree.file("plain.com");
  tree.file("ro.com", "", 0444);
  tree.file(".dot.com");
  tree.dir("sub");
  struct Case {
    std::string path;
    // No value means that the path has no attributes to report, which the cases below expect for
    // the root directory as well as for missing files and other drives.
    std::optional<uint8_t> attributes;
  } cases[] = {
      {dos() + "PLAIN.COM", 32},
      {dos() + "plain.com", 32},
      {dos() + "RO.COM", 33},
      {dos() + "DOT~1.COM", 34},
      {dos() + "SUB", 16},
      {dos() + "SUB\\", 16},
      {dos() + "SUB\\..\\PLAIN.COM", 32},
      {dos() + "MISSING.COM", std::nullopt},
      {"C:\\", std::nullopt},
      {"D:\\PLAIN.COM", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(host->fileAttributes(c.path), c.attributes) << c.path;
}

TEST_F(HostDirectoryTest, CurrentDirectoryAndRelativePaths) {
  tree.dir("My Long Directory/inner");
  tree.file("My Long Directory/inner/prog.exe", "MZ");
  testing::WorkingDirectory cwd(tree.path("My Long Directory/inner"));
  // A second host, made after the change of directory; the one in the fixture dates from before
  // it.
  auto here = testing::hostWithArgs({});
  // The current directory is given without drive and leading backslash, so the three characters
  // "C:\" are cut off. Drives count from 1 for A:, which makes 3 the drive C: and 4 the drive D:,
  // whose empty string stands for its root.
  std::string expected = dos().substr(3) + "MYLONG~1\\INNER";
  EXPECT_EQ(here->currentDrive(), 3);
  EXPECT_EQ(here->currentDirectory(3), expected);
  EXPECT_EQ(here->currentDirectory(4), "");
  EXPECT_EQ(search(*here, "*.EXE", 0), (std::vector<std::pair<std::string, int>>{{"PROG.EXE", 32}}));
  EXPECT_EQ(search(*here, "..\\INNER\\*.EXE", 0).size(), 1u);
  EXPECT_EQ(here->fileAttributes("..\\..\\..\\..\\..\\..\\..\\..\\..\\" + dos().substr(3) +
                                 "MYLONG~1\\INNER\\PROG.EXE"),
            32);  // ".." never climbs above the root
}

// A held listing is dropped by searching another directory. The searches of B serve that purpose
// here, and the counts for A show whether the old listing or a new one answered.
TEST_F(HostDirectoryTest, ListingIsReadOnceWhileInUse) {
  tree.dir("a");
  tree.dir("b");
  tree.file("a/one.com");
  EXPECT_EQ(search(*host, dos() + "A\\*.COM", 0).size(), 1u);
  tree.file("a/two.com");
  // Still in use: the listing already read serves the next search.
  EXPECT_EQ(search(*host, dos() + "A\\*.COM", 0).size(), 1u);
  EXPECT_TRUE(host->openRead(dos() + "A\\ONE.COM"));
  // Once the walk has moved on, coming back reads it afresh.
  EXPECT_EQ(search(*host, dos() + "B\\*.COM", 0).size(), 0u);
  EXPECT_EQ(search(*host, dos() + "A\\*.COM", 0).size(), 2u);
  // So does a path looked up again after a search elsewhere, though it was
  // the last one looked up.
  EXPECT_EQ(search(*host, dos() + "B\\*.COM", 0).size(), 0u);
  tree.file("a/Long Name 2.com", "second");
  EXPECT_EQ(search(*host, dos() + "A\\*.COM", 0).size(), 3u);
  // Makes A the last path looked up while its alias ~1 still means "Long Name 2.com". The search
  // of B that follows must keep this lookup from being reused.
  EXPECT_EQ(host->fileAttributes(dos() + "A\\LONGNA~1.COM"), 32);
  tree.file("a/Long Name 1.com", "first");
  EXPECT_EQ(search(*host, dos() + "B\\*.COM", 0).size(), 0u);
  // On the new reading "Long Name 1.com" sorts first and takes ~1, so the bytes must be "first".
  // Getting "second" would mean that the old listing was still in use. File aliases may move like
  // this, unlike those of subdirectories.
  auto file = host->openRead(dos() + "A\\LONGNA~1.COM");
  ASSERT_TRUE(file);
  char bytes[8];
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(file->read(bytes, sizeof bytes))), "first");
}

// The DOS name a subdirectory was given stays bound to it for the run, as a
// short name on a FAT disk does: a path the subdirectory scan built leads
// where the scan saw it lead, and a later listing of the same directory
// gives a new entry the next free alias instead of shifting the others.
TEST_F(HostDirectoryTest, SubdirectoryNamesStayBoundForTheRun) {
  // The directory numbered 2 is created and listed first so that it takes ~1. The one numbered 1
  // sorts before it when it arrives later and would take ~1 over if aliases were dealt out anew.
  tree.file("a/Long Directory 2/second.exe", "MZ");
  tree.file("b/x.exe", "MZ");
  const std::string all = "*.*";
  // The argument must end in a backslash, as the pattern is appended directly. The directory bit
  // adds subdirectories to the plain files, so both kinds appear in the result.
  auto names = [&](const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& [name, attributes] : search(*host, dos() + dir + all, attr::directory)) {
      found.push_back(name);
    }
    return found;
  };
  EXPECT_EQ(names("A\\"), (std::vector<std::string>{".", "..", "LONGDI~1"}));
  // Searching B here and again below makes the host give up its listing of A, so that the later
  // search of A reads the directory afresh.
  EXPECT_EQ(names("B\\"), (std::vector<std::string>{".", "..", "X.EXE"}));
  tree.file("a/Long Directory 1/first.exe", "MZ");
  EXPECT_EQ(names("A\\LONGDI~1\\"), (std::vector<std::string>{".", "..", "SECOND.EXE"}));
  EXPECT_EQ(names("B\\"), (std::vector<std::string>{".", "..", "X.EXE"}));
  // Listed again, A shows the new directory under the next alias.
  EXPECT_EQ(names("A\\"), (std::vector<std::string>{".", "..", "LONGDI~2", "LONGDI~1"}));
  EXPECT_EQ(names("A\\LONGDI~1\\"), (std::vector<std::string>{".", "..", "SECOND.EXE"}));
  EXPECT_EQ(names("A\\LONGDI~2\\"), (std::vector<std::string>{".", "..", "FIRST.EXE"}));
  // A bound directory replaced by another of the same host name is gone.
  std::filesystem::rename(tree.path("a/Long Directory 2"), tree.path("a/old"));
  tree.file("a/Long Directory 2/third.exe", "MZ");
  EXPECT_EQ(names("A\\LONGDI~1\\"), (std::vector<std::string>{}));
}

// The host names differ only in a number at their end, far behind the part that fits a DOS name,
// so thousands of aliases are needed for one stem. Opening the files by reported name checks that
// these aliases also lead back to files.
TEST_F(HostDirectoryTest, ManyFilesInOneDirectoryAreListedAndOpened) {
  tree.dir("many");
  const int count = 3000;
  for (int i = 0; i < count; ++i) tree.file("many/program number " + std::to_string(i) + ".exe", "MZ");
  std::vector<std::string> names;
  auto s = host->findFirst(dos() + "MANY\\*.EXE", 0);
  FindEntry entry;
  while (s->next(entry)) names.push_back(entry.name);
  ASSERT_EQ(names.size(), static_cast<size_t>(count));
  for (const std::string& name : names) {
    auto file = host->openRead(dos() + "MANY\\" + name);
    // Stops at the first name that can't be opened, which also keeps the null file from being used
    // below.
    ASSERT_TRUE(file) << name;
    char mz[2];
    ASSERT_EQ(file->read(mz, 2), 2);
    file->close();
  }
}

TEST_F(HostDirectoryTest, ClusterSizeOfTheStartDirectoryVolume) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(tree.root().c_str(), &fs), 0);
  // The expected value is the fragment size, with the block size in its place where the file
  // system reports zero for it.
  int64_t expected = fs.f_frsize ? static_cast<int64_t>(fs.f_frsize) : static_cast<int64_t>(fs.f_bsize);
  EXPECT_EQ(host->clusterBytes(3, dos()), expected);
  EXPECT_EQ(host->clusterBytes(3, dos() + "NOT\\THERE\\"), expected);  // nearest existing ancestor
  EXPECT_EQ(host->clusterBytes(4, "D:\\"), 0);
}

}  // namespace
}  // namespace paksniff
