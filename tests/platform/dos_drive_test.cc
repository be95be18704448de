// The DOS drive over a host tree held in memory: the attribute bytes and
// masks of the directory search, the aliases and the lookups by them, the
// names bound to subdirectories for the run, and the one listing the drive
// holds. The host tests run the same drive over real trees.
#include "platform/dos/dos_drive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_drives.h"
#include "platform/memory/memory_tree.h"
#include "shared/types.h"

namespace paksniff {
namespace {

using Found = std::vector<std::pair<std::string, int>>;

constexpr uint8_t kAll = attr::hidden | attr::system | attr::directory;

uint32_t stamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

MemoryTree::Entry entry(const std::function<void(MemoryTree::Entry&)>& set,
                        HostKind kind = HostKind::file) {
  MemoryTree::Entry e;
  e.kind = kind;
  set(e);
  return e;
}

// Drive C: over `tree`; no other letter.
struct Drive {
  explicit Drive(MemoryTree& tree)
      : drives([&tree](char letter) -> std::unique_ptr<HostTree> {
          return letter == 'C' ? tree.share() : nullptr;
        }) {}

  Found search(const std::string& pattern, uint8_t mask, SearchNeeds needs = SearchNeeds::everything) {
    Found found;
    std::unique_ptr<DirSearch> s = drives.search(pattern, mask, needs);
    FindEntry e;
    while (s->next(e)) found.emplace_back(e.name, e.attr);
    return found;
  }
  std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& [name, attributes] : search(dir + "*.*", kAll)) found.push_back(name);
    return found;
  }
  std::string bytesOf(const std::string& path) {
    std::unique_ptr<File> file = drives.open(path, path);
    if (!file) return "(none)";
    char buffer[64];
    int64_t n = file->read(buffer, sizeof buffer);
    return n < 0 ? "(unread)" : std::string(buffer, static_cast<size_t>(n));
  }

  DosDrives drives;
};

// One directory holding every kind of entry, its attribute bits taken each
// of the three ways a tree may give them: derived from the host's facts (as
// on POSIX), kept by the file system (as Windows keeps them), or a FAT
// entry's byte as it stands.
class DriveAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.edit("", [](MemoryTree::Entry& e) { e.fat = FatEntry{attr::directory, stamp(1988, 8, 8, 8, 8, 8)}; });
    tree.add("D", entry([](MemoryTree::Entry& e) { e.fat = FatEntry{attr::directory, stamp(1999, 9, 9, 9, 9, 8)}; },
                        HostKind::directory));
    tree.addFile("D/plain.com", "plain");
    tree.add("D/ro.com", entry([](MemoryTree::Entry& e) { e.ownerWritable = false; }), "ro");
    tree.addFile("D/.dot.com", "dot");
    tree.add("D/WIN.COM", entry([](MemoryTree::Entry& e) { e.dosAttributes = 0xFF; }), "win");
    tree.add("D/FAT.COM", entry([](MemoryTree::Entry& e) {
               e.fat = FatEntry{attr::readOnly, kLate};
             }), "fat");
    tree.add("D/VOL", entry([](MemoryTree::Entry& e) { e.fat = FatEntry{attr::volume, 0}; }));
    tree.add("D/later.com", entry([](MemoryTree::Entry& e) { e.listsKind = false; }), "later");
    tree.add("D/pipe.com", entry([](MemoryTree::Entry&) {}, HostKind::other));
    tree.addDirectory("D/sub");
    tree.addDirectory("D/.git");
    tree.add("D/WINDIR", entry([](MemoryTree::Entry& e) { e.dosAttributes = 0x33; }, HostKind::directory));
    tree.add("D/FATDIR", entry([](MemoryTree::Entry& e) {
               e.fat = FatEntry{attr::directory | attr::readOnly | attr::archive, 0};
             }, HostKind::directory));
    // A directory that is one of its ancestors (a bind mount of the root).
    HostId root = *tree.idOfPath("");
    tree.add("D/LOOP", entry([&](MemoryTree::Entry& e) { e.id = root; }, HostKind::directory));
  }

  // 2044: the top bit of the stamp set, which no local time packs to here.
  static constexpr uint32_t kLate = (64u << 25) | (1u << 21) | (1u << 16);
  MemoryTree tree;
};

TEST_F(DriveAttributes, MasksChooseWhatTheSearchReports) {
  Drive drive(tree);
  struct Case {
    const char* pattern;
    uint8_t mask;
    Found found;
  } cases[] = {
      {"*.*", kAll,
       {{".", 16}, {"..", 16}, {"DOT~1.COM", 34}, {"GIT~1", 18}, {"FAT.COM", 1}, {"FATDIR", 49},
        {"WIN.COM", 39}, {"WINDIR", 18}, {"LATER.COM", 32}, {"PLAIN.COM", 32}, {"RO.COM", 33},
        {"SUB", 16}}},
      {"*.*", 0, {{"FAT.COM", 1}, {"LATER.COM", 32}, {"PLAIN.COM", 32}, {"RO.COM", 33}}},
      {"*.*", attr::hidden,
       {{"DOT~1.COM", 34}, {"FAT.COM", 1}, {"LATER.COM", 32}, {"PLAIN.COM", 32}, {"RO.COM", 33}}},
      // Hidden and system: both bits are needed.
      {"*.COM", attr::hidden | attr::system,
       {{"DOT~1.COM", 34}, {"FAT.COM", 1}, {"WIN.COM", 39}, {"LATER.COM", 32}, {"PLAIN.COM", 32},
        {"RO.COM", 33}}},
      {"*.*", attr::directory,
       {{".", 16}, {"..", 16}, {"FAT.COM", 1}, {"FATDIR", 49}, {"LATER.COM", 32},
        {"PLAIN.COM", 32}, {"RO.COM", 33}, {"SUB", 16}}},
      // The volume label of a FAT disk only when asked for.
      {"*.*", attr::volume,
       {{"FAT.COM", 1}, {"VOL", 8}, {"LATER.COM", 32}, {"PLAIN.COM", 32}, {"RO.COM", 33}}},
      {"*.", kAll, {{".", 16}, {"..", 16}, {"GIT~1", 18}, {"FATDIR", 49}, {"WINDIR", 18}, {"SUB", 16}}},
      {"PIPE.COM", kAll, {}},
      {"LOOP", kAll, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drive.search(std::string("C:\\D\\") + c.pattern, c.mask), c.found)
        << c.pattern << " mask " << int(c.mask);
  }
  EXPECT_EQ(drive.search("C:\\*.*", kAll), (Found{{"D", 16}})) << "no . and .. in the root";
  EXPECT_EQ(drive.search("D:\\*.*", kAll), Found{}) << "a drive that is not there";
  EXPECT_EQ(drive.search("C:\\NONE\\*.*", kAll), Found{});
  EXPECT_EQ(drive.search("C:\\D\\LOOP\\*.*", kAll), Found{}) << "a loop cannot be entered";
}

// A search for names alone looks at no file: the size, the time and the
// read-only bit the host would tell are left 0, where the listing does not
// tell them. A full search looks at the files it reports, and only those.
TEST_F(DriveAttributes, ANamesSearchLooksAtNoFile) {
  Drive drive(tree);
  EXPECT_EQ(drive.search("C:\\D\\*.COM", 0, SearchNeeds::names),
            (Found{{"FAT.COM", 1}, {"LATER.COM", 32}, {"PLAIN.COM", 32}, {"RO.COM", 32}}));
  const int looked = tree.counts().describes;
  EXPECT_EQ(drive.search("C:\\D\\*.COM", 0, SearchNeeds::names).size(), 4u);
  EXPECT_EQ(tree.counts().describes, looked);

  std::unique_ptr<DirSearch> s = drive.drives.search("C:\\D\\P*.COM", 0, SearchNeeds::everything);
  FindEntry e;
  ASSERT_TRUE(s->next(e));
  EXPECT_EQ(e.name, "PLAIN.COM");
  EXPECT_EQ(e.size, 5);
  EXPECT_FALSE(s->next(e));
  EXPECT_EQ(tree.counts().describes, looked + 1);
  EXPECT_EQ(drive.drives.attributes("C:\\D\\RO.COM"), 33);
}

// A FAT entry's stamp is the stamp, never one packed from a time; "." is
// the directory's own entry and ".." its parent's.
TEST_F(DriveAttributes, AFatEntryKeepsItsStamp) {
  Drive drive(tree);
  std::unique_ptr<DirSearch> s = drive.drives.search("C:\\D\\*.*", kAll, SearchNeeds::everything);
  std::vector<std::pair<std::string, uint32_t>> stamps;
  FindEntry e;
  while (s->next(e)) {
    if (e.name == "." || e.name == ".." || e.name == "FAT.COM" || e.name == "FATDIR") {
      stamps.emplace_back(e.name, e.time);
    }
  }
  EXPECT_EQ(stamps, (std::vector<std::pair<std::string, uint32_t>>{
                        {".", stamp(1999, 9, 9, 9, 9, 8)}, {"..", stamp(1988, 8, 8, 8, 8, 8)}, {"FAT.COM", kLate}, {"FATDIR", 0}}));
}

// Which host entry each DOS name stands for, and the lookups that reach
// it: a valid 8.3 name keeps it, upper-cased; every other entry gets an
// alias in host byte order, never displacing a valid name; a name is found
// in any case.
TEST(DriveNames, AliasesAndTheLookupsByThem) {
  MemoryTree tree;
  const std::vector<std::pair<std::string, std::string>> named = {
      // host name, DOS name
      {"A.COM", "A.COM"},
      {"LONGNA~1.EXE", "LONGNA~1.EXE"},
      {"Long Name 2.exe", "LONGNA~2.EXE"},
      {"Long Name.exe", "LONGNA~3.EXE"},
      {"a.com", "A~1.COM"},
      {"caf\xE9.com", "CAF~1.COM"},         // not UTF-8
      {"e\xC3\xB1" "e.com", "E\xA5" "E.COM"},  // U+00F1, code page 437's 0xA4, upper-cased
      {"x.y.z", "XY~1.Z"},
  };
  // Put there last to first: the host lists them in that order.
  for (auto it = named.rbegin(); it != named.rend(); ++it) tree.addFile("GAMES/" + it->first, it->first);
  Drive drive(tree);
  std::vector<std::string> expected = {".", ".."};
  for (const auto& [host, dos] : named) expected.push_back(dos);
  EXPECT_EQ(drive.names("C:\\GAMES\\"), expected);

  struct Lookup {
    const char* path;
    const char* bytes;  // the host file's name
  } lookups[] = {
      {"C:\\GAMES\\LONGNA~2.EXE", "Long Name 2.exe"},
      {"C:\\games\\longna~3.exe", "Long Name.exe"},
      {"C:\\GAMES\\a.com", "A.COM"},
      {"C:\\GAMES\\A~1.COM", "a.com"},
      {"C:\\GAMES\\E\xA4" "E.COM", "e\xC3\xB1" "e.com"},
      {"C:\\GAMES\\CAF~1.COM", "caf\xE9.com"},
      {"C:\\GAMES\\Long Name.exe", "(none)"},  // a host name is no DOS name
      {"C:\\GAMES", "(none)"},                 // a directory
  };
  for (const Lookup& l : lookups) EXPECT_EQ(drive.bytesOf(l.path), l.bytes) << l.path;
  EXPECT_EQ(drive.drives.attributes("C:\\GAMES"), 16);
  EXPECT_EQ(drive.drives.attributes("C:\\GAMES\\"), 16);
  EXPECT_FALSE(drive.drives.attributes("C:\\"));

  // A host path is named component by component as the search reports it,
  // and from the first component it does not report, by the rules alone.
  DosDrive& dos = drive.drives.drive('C')->dos;
  EXPECT_EQ(dos.dosNamesOf({"GAMES", "Long Name.exe"}),
            (std::vector<std::string>{"GAMES", "LONGNA~3.EXE"}));
  EXPECT_EQ(dos.dosNamesOf({"Missing Dir", "Long Name.exe"}),
            (std::vector<std::string>{"MISSIN~1", "LONGNA~1.EXE"}));
}

// Which entries take a name is settled by the listing, whatever is looked
// at first: an entry that turns out to be no file when looked at drops out
// alone, and the others keep their names.
TEST(DriveNames, NamesDoNotDependOnWhatIsLookedAtFirst) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"AAAAAA~1.EXE", "one"}, {"AAAAAA~2.EXE", "two"}, {"AAAAAA~3.EXE", "three"}};
  struct First {
    const char* what;
    std::function<void(Drive&)> act;
  } firsts[] = {
      {"nothing", [](Drive&) {}},
      {"names alone", [](Drive& d) { d.search("C:\\D\\*.*", kAll, SearchNeeds::names); }},
      {"open by alias", [](Drive& d) { EXPECT_EQ(d.bytesOf("C:\\D\\AAAAAA~2.EXE"), "two"); }},
      {"attributes by alias",
       [](Drive& d) { EXPECT_EQ(d.drives.attributes("C:\\D\\aaaaaa~3.exe"), 32); }},
  };
  for (const First& first : firsts) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(first.what) + (swapped ? ", the first swapped for a FIFO" : ""));
      MemoryTree tree;
      tree.add("D/aaaaaaaaa0.exe", entry([](MemoryTree::Entry&) {}, HostKind::other));
      tree.addFile("D/aaaaaaaaa1.exe", "one");
      tree.add("D/aaaaaaaaa2.exe", entry([](MemoryTree::Entry& e) { e.listsKind = false; }), "two");
      tree.addFile("D/aaaaaaaaa3.exe", "three");
      Drive drive(tree);
      first.act(drive);
      if (swapped) {
        // After the listing was read, before the file was looked at.
        drive.search("C:\\D\\*.*", kAll, SearchNeeds::names);
        tree.add("D/aaaaaaaaa1.exe", entry([](MemoryTree::Entry&) {}, HostKind::other));
      }
      std::vector<std::pair<std::string, std::string>> seen;
      for (const auto& [name, attributes] : drive.search("C:\\D\\*.EXE", 0)) {
        seen.emplace_back(name, drive.bytesOf("C:\\D\\" + name));
      }
      std::vector<std::pair<std::string, std::string>> want = expected;
      if (swapped) want.erase(want.begin());
      EXPECT_EQ(seen, want);
    }
  }
}

// The DOS name a subdirectory was given stays bound to that host directory
// for the run: a path leads where the listing that named it saw it lead,
// a walk through it needs no new listing, a later listing gives a new
// directory the next free alias, and one put in its place under the same
// host name is not it. File names are not bound.
TEST(DriveNames, SubdirectoryNamesStayBoundForTheRun) {
  MemoryTree tree;
  tree.addFile("A/Long Directory 2/second.exe", "2");
  tree.addFile("A/Long File 2.com", "file 2");
  tree.addFile("B/x.exe", "x");
  Drive drive(tree);
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string dir;
    std::vector<std::string> names;
    int lists;  // listings read by the search
  } steps[] = {
      {"A named", [] {}, "C:\\A\\", {".", "..", "LONGDI~1", "LONGFI~1.COM"}, 2},
      {"a directory sorting first, unseen", [&] {
         tree.addFile("A/Long Directory 1/first.exe", "1");
         tree.addFile("A/Long File 1.com", "file 1");
       }, "C:\\A\\LONGDI~1\\", {".", "..", "SECOND.EXE"}, 1},
      {"elsewhere", [] {}, "C:\\B\\", {".", "..", "X.EXE"}, 1},
      {"A listed again", [] {}, "C:\\A\\",
       {".", "..", "LONGDI~2", "LONGDI~1", "LONGFI~1.COM", "LONGFI~2.COM"}, 1},
      {"the bound name still", [] {}, "C:\\A\\LONGDI~1\\", {".", "..", "SECOND.EXE"}, 1},
      {"the new one", [] {}, "C:\\A\\LONGDI~2\\", {".", "..", "FIRST.EXE"}, 1},
      {"replaced under its host name", [&] {
         tree.remove("A/Long Directory 2");
         tree.addFile("A/Long Directory 2/third.exe", "3");
       }, "C:\\A\\LONGDI~1\\", {}, 0},
  };
  for (const Step& step : steps) {
    step.change();
    const int before = tree.counts().lists;
    EXPECT_EQ(drive.names(step.dir), step.names) << step.what;
    EXPECT_EQ(tree.counts().lists - before, step.lists) << step.what;
  }
  EXPECT_EQ(drive.bytesOf("C:\\A\\LONGFI~1.COM"), "file 1") << "files take the names of their listing";
}

// The drive holds one listing, the directory last asked for: what it holds
// serves the searches, opens and looks of that directory until another is
// asked for; a search keeps the listing it reads to its end.
TEST(DriveCache, OneListingHeldUntilAnotherIsAskedFor) {
  MemoryTree tree;
  tree.addFile("A/ONE.COM", "1");
  tree.addFile("A/TWO.COM", "2");
  tree.addFile("B/X.COM", "x");
  Drive drive(tree);
  struct Step {
    const char* what;
    std::function<void()> act;
    int lists;
  } steps[] = {
      {"search A", [&] { EXPECT_EQ(drive.search("C:\\A\\*.COM", 0).size(), 2u); }, 2},
      {"A changes", [&] { tree.addFile("A/NEW.COM", "new"); }, 0},
      {"search A again", [&] { EXPECT_EQ(drive.search("C:\\A\\*.COM", 0).size(), 2u); }, 0},
      {"open and look in A", [&] {
         EXPECT_EQ(drive.bytesOf("C:\\A\\TWO.COM"), "2");
         EXPECT_EQ(drive.drives.attributes("C:\\A\\TWO.COM"), 32);
         EXPECT_EQ(drive.bytesOf("C:\\A\\NEW.COM"), "(none)");
       }, 0},
      {"search B", [&] { EXPECT_EQ(drive.search("C:\\B\\*.COM", 0).size(), 1u); }, 1},
      {"A read afresh", [&] { EXPECT_EQ(drive.search("C:\\A\\*.COM", 0).size(), 3u); }, 1},
      {"a search of A read to its end while B is asked for", [&] {
         std::unique_ptr<DirSearch> inA = drive.drives.search("C:\\A\\*.COM", 0, SearchNeeds::everything);
         FindEntry e;
         ASSERT_TRUE(inA->next(e));
         EXPECT_EQ(e.name, "NEW.COM");
         tree.remove("A/ONE.COM");
         EXPECT_EQ(drive.bytesOf("C:\\B\\X.COM"), "x");
         std::vector<std::string> rest;
         while (inA->next(e)) rest.push_back(e.name);
         EXPECT_EQ(rest, (std::vector<std::string>{"ONE.COM", "TWO.COM"}));
       }, 1},
      {"A read afresh once more", [&] { EXPECT_EQ(drive.search("C:\\A\\*.COM", 0).size(), 2u); }, 1},
  };
  for (const Step& step : steps) {
    const int before = tree.counts().lists;
    step.act();
    EXPECT_EQ(tree.counts().lists - before, step.lists) << step.what;
  }
}

// A directory that may be entered but not read: its search finds "." and
// ".." alone, the host says why, and a name typed in full still leads to
// its entry, as typed or in lower case.
TEST(DriveCache, AnUnreadableDirectoryResolvesNamesTypedInFull) {
  MemoryTree tree;
  tree.addFile("LOCKED/x.com", "x");
  tree.addFile("LOCKED/Y.COM", "y");
  tree.addFile("LOCKED/Long Name.com", "long");
  tree.addFile("LOCKED/in/z.com", "z");
  tree.edit("LOCKED", [](MemoryTree::Entry& e) { e.failListing = "Permission denied"; });
  Drive drive(tree);
  EXPECT_EQ(drive.names("C:\\LOCKED\\"), (std::vector<std::string>{".", ".."}));
  std::optional<HostDirectoryInfo> info = drive.drives.directoryInfo("C:\\LOCKED\\");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->hostPath, "/LOCKED/");
  EXPECT_EQ(info->failure, "Permission denied");
  const std::pair<const char*, const char*> opens[] = {
      {"C:\\LOCKED\\X.COM", "x"},
      {"C:\\LOCKED\\Y.COM", "y"},
      {"C:\\LOCKED\\LONGNA~1.COM", "(none)"},
      {"C:\\LOCKED\\IN\\Z.COM", "z"},
  };
  for (const auto& [path, bytes] : opens) EXPECT_EQ(drive.bytesOf(path), bytes) << path;
}

}  // namespace
}  // namespace paksniff
