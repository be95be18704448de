// The read-ahead layer over an in-memory tree: the files the run opens and
// the bytes it reads are those of the tree below, in any order the run takes
// them, with failures where the tree below has them, and every file the
// threads opened is closed again.
#include "platform/readahead/read_ahead_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/memory/memory_tree.h"

namespace paksniff {
namespace {

std::string patterned(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// Reads the head, the planned range and a few more places, as the run would;
// `lending`: taking the bytes the file lends where it lends them. Bytes lent
// must still be what they were after the reads that follow.
std::string readAsTheRunDoes(File& file, bool lending = false) {
  std::string got;
  std::vector<std::pair<File::Lent, std::string>> lent;
  static char buffer[70000];
  auto take = [&](size_t count) {
    int64_t n;
    if (std::optional<File::Lent> view = lending ? file.lend(count) : std::nullopt) {
      n = static_cast<int64_t>(view->length);
      if (n > 0) {
        lent.push_back({*view, std::string(reinterpret_cast<const char*>(view->data), view->length)});
        std::memcpy(buffer, view->data, view->length);
      }
    } else {
      n = file.read(buffer, count);
    }
    got += "|" + std::to_string(n) + ":";
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  };
  int64_t size = file.size();
  got += std::to_string(size);
  take(1023);
  for (int64_t at : {size - 300, int64_t{5}, size + 10, int64_t{0}}) {
    if (file.seek(at)) take(600);
  }
  file.seek(size > 70000 ? size - 65536 : 0);
  take(sizeof buffer);
  for (const auto& [view, bytes] : lent) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data), view.length), bytes);
  }
  return got;
}

// What is read ahead: the head, then the last 64 KiB and one byte more.
ReadAhead tailPlan() {
  ReadAhead plan;
  plan.headBytes = 1023;
  plan.plan = [](const uint8_t*, size_t, int64_t size) {
    int64_t start = size > 65536 ? size - 65536 : 0;
    return ReadPlan{.ranges = {{start, static_cast<size_t>(size - start) + 1}}};
  };
  return plan;
}

// The head alone: the run's other reads miss, whether the plan says more
// may follow (the file stays open) or not (it was closed and opens again).
ReadAhead headPlan(bool mayReadMore) {
  ReadAhead plan;
  plan.headBytes = 1023;
  plan.plan = [mayReadMore](const uint8_t*, size_t, int64_t) {
    ReadPlan more;
    more.mayReadMore = mayReadMore;
    return more;
  };
  return plan;
}

// Waits (a few seconds at most) until the threads have opened `count` files
// of the tree below: those the run then opens come from them, not from its
// own opens of files no thread claimed yet.
void awaitOpened(const MemoryTree& base, int count) {
  for (int i = 0; i < 5000 && base.counts().opened < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Fixture {
  Fixture() {
    sizes = {0, 10, 1023, 1024, 5000, 70000, 200000};
    for (size_t i = 0; i < sizes.size(); ++i) {
      names.push_back("F" + std::to_string(i));
      base->addFile(names.back(), patterned(sizes[i], static_cast<char>('a' + i)));
      plain.addFile(names.back(), patterned(sizes[i], static_cast<char>('a' + i)));
    }
  }
  std::vector<HostTree::Expected> expected(const std::vector<std::string>& which) const {
    std::vector<HostTree::Expected> files;
    for (const std::string& name : which) files.push_back({name, "C:\\" + name});
    return files;
  }

  std::vector<size_t> sizes;
  std::vector<std::string> names;
  // A handle of it goes to the layer; the test keeps this one, and its
  // counts outlive the layer.
  std::unique_ptr<MemoryTree> base = std::make_unique<MemoryTree>();
  std::shared_ptr<HostDir> root = base->openRoot();
  MemoryTree plain;  // the same files, read one at a time
  std::shared_ptr<HostDir> plainRoot = plain.openRoot();
};

TEST(ReadAheadTree, TheRunReadsWhatTheTreeBelowHolds) {
  const std::pair<const char*, ReadAhead> plans[] = {
      {"tail", tailPlan()}, {"head, closed", headPlan(false)}, {"head, kept open", headPlan(true)}};
  for (const auto& [planName, plan] : plans) {
    for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
      Fixture f;
      {
        ReadAheadTree::Limits limits;
        limits.threads = threads;
        limits.filesAhead = 3;
        ReadAheadTree tree(f.base->share(), limits);
        tree.expectFiles(f.root, f.expected(f.names), plan);
        for (const std::string& name : f.names) {
          std::unique_ptr<File> ahead = tree.openFile(*f.root, name, "C:\\" + name);
          std::unique_ptr<File> direct = f.plain.openFile(*f.plainRoot, name, "");
          ASSERT_TRUE(ahead) << name;
          // Lent or read, the same bytes.
          const bool lending = name.size() % 2 == threads % 2;
          EXPECT_EQ(readAsTheRunDoes(*ahead, lending), readAsTheRunDoes(*direct))
              << name << ", " << threads << " threads, plan " << planName
              << (lending ? ", lent" : "");
          ahead->close();
        }
        EXPECT_LE(f.base->counts().mostOpen, 3 + 1);
      }
      EXPECT_EQ(f.base->counts().opened, f.base->counts().closed);
    }
  }
}

// A plan whose first range says where the run reads next (a little-endian
// word at offset 100, as an entry's jump does): the threads read there too,
// and a file whose reads they then hold is closed by them, not kept open for
// the run. A word that leads nowhere, or past the end, changes nothing.
TEST(ReadAheadTree, WhereARangeLeadsIsReadAheadAndTheFileClosed) {
  ReadAhead plan;
  plan.headBytes = 16;
  plan.plan = [](const uint8_t*, size_t, int64_t) {
    ReadPlan more;
    more.ranges = {{2000, 4}, {100, 2}};
    more.leadsFrom = 1;
    more.leadsTo = [](const uint8_t* bytes, size_t length) -> std::optional<ReadRange> {
      if (length < 2) return std::nullopt;
      const int64_t at = bytes[0] | bytes[1] << 8;
      if (at == 0) return std::nullopt;
      return ReadRange{at, 40};
    };
    return more;
  };
  MemoryTree plain;
  auto base = std::make_unique<MemoryTree>();
  std::vector<HostTree::Expected> files;
  for (int i = 0; i < 24; ++i) {
    std::string bytes = patterned(static_cast<size_t>(3000 + 50 * i), static_cast<char>(i));
    // Places early and late in the file, 0 (nowhere), and one past the end.
    const int at = i % 4 == 0 ? 0 : i % 4 == 1 ? 300 : i % 4 == 2 ? 2900 : 60000;
    bytes[100] = static_cast<char>(at & 0xFF);
    bytes[101] = static_cast<char>(at >> 8);
    const std::string name = "J" + std::to_string(i);
    base->addFile(name, bytes);
    plain.addFile(name, bytes);
    files.push_back({name, "C:\\" + name});
  }
  std::shared_ptr<HostDir> root = base->openRoot();
  std::shared_ptr<HostDir> plainRoot = plain.openRoot();
  // The run's reads: the head, the ranges, then where the word leads.
  auto readAll = [](File& file) {
    std::string got;
    char buffer[64];
    auto take = [&](int64_t at, size_t count) {
      if (!file.seek(at)) return;
      int64_t n = file.read(buffer, count);
      got += "|" + std::to_string(n) + ":";
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    };
    take(0, 16);
    take(2000, 4);
    take(100, 2);
    const int64_t at = static_cast<uint8_t>(got[got.size() - 2]) |
                       static_cast<uint8_t>(got[got.size() - 1]) << 8;
    if (at != 0) take(at, 40);
    return got;
  };
  {
    ReadAheadTree::Limits limits;
    limits.threads = 1;
    limits.filesAhead = 8;
    ReadAheadTree tree(base->share(), limits);
    tree.expectFiles(root, files, plan);
    awaitOpened(*base, 8);
    for (const HostTree::Expected& file : files) {
      std::unique_ptr<File> ahead = tree.openFile(*root, file.name, file.dosPath);
      std::unique_ptr<File> direct = plain.openFile(*plainRoot, file.name, "");
      ASSERT_TRUE(ahead) << file.name;
      EXPECT_EQ(readAll(*ahead), readAll(*direct)) << file.name;
      ahead->close();
    }
    // Open at once: the file the thread reads and one the run took over
    // from it, never the window's files waiting for the run.
    EXPECT_LE(base->counts().mostOpen, 2);
  }
  EXPECT_EQ(base->counts().opened, base->counts().closed);
}

// The plan's look at a range is taken by the thread that read it and comes
// lent with exactly those bytes: right where it is given, never with a part
// of them.
TEST(ReadAheadTree, TheLookAtARangeComesWithItsBytesAlone) {
  ReadAhead plan = tailPlan();
  plan.plan = [tail = tailPlan().plan](const uint8_t* head, size_t length, int64_t size) {
    ReadPlan more = tail(head, length, size);
    more.look = [](const uint8_t* bytes, size_t count) {
      return std::memchr(bytes, '!', count) != nullptr;
    };
    return more;
  };
  Fixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    std::string bytes = patterned(static_cast<size_t>(2000 + 997 * i), 'a');
    for (char& c : bytes) c = static_cast<char>(c == '!' ? '?' : c);
    if (i % 3 == 0) bytes[bytes.size() - 1 - static_cast<size_t>(i)] = '!';
    names.push_back("K" + std::to_string(i));
    f.base->addFile(names.back(), bytes);
  }
  ReadAheadTree::Limits limits;
  limits.threads = 2;
  ReadAheadTree tree(f.base->share(), limits);
  tree.expectFiles(f.root, f.expected(names), plan);
  awaitOpened(*f.base, static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<File> file = tree.openFile(*f.root, names[i], "");
    ASSERT_TRUE(file);
    const int64_t size = file->size();
    const int64_t start = size > 65536 ? size - 65536 : 0;
    ASSERT_TRUE(file->seek(start + 1));
    std::optional<File::Lent> part = file->lend(100);
    ASSERT_TRUE(part);
    EXPECT_FALSE(part->look) << names[i];
    ASSERT_TRUE(file->seek(start));
    std::optional<File::Lent> whole = file->lend(static_cast<size_t>(size - start) + 1);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->look) << names[i];
    EXPECT_EQ(*whole->look, i % 3 == 0) << names[i];
    file->close();
  }
}

// A long pass, over which the pool grows and shrinks as the run waits or
// not: every file still comes, whole, and nothing is left open.
TEST(ReadAheadTree, ALongPassComesWholeWhateverThePoolSize) {
  Fixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("L" + std::to_string(i));
    f.base->addFile(names.back(), patterned(static_cast<size_t>(100 + i % 3000), static_cast<char>(i)));
    f.plain.addFile(names.back(), patterned(static_cast<size_t>(100 + i % 3000), static_cast<char>(i)));
  }
  {
    ReadAheadTree::Limits limits;
    limits.threads = 8;
    limits.filesAhead = 48;
    ReadAheadTree tree(f.base->share(), limits);
    tree.expectFiles(f.root, f.expected(names), tailPlan());
    for (size_t i = 0; i < names.size(); ++i) {
      std::unique_ptr<File> ahead = tree.openFile(*f.root, names[i], "");
      std::unique_ptr<File> direct = f.plain.openFile(*f.plainRoot, names[i], "");
      ASSERT_TRUE(ahead) << names[i];
      ASSERT_EQ(readAsTheRunDoes(*ahead), readAsTheRunDoes(*direct)) << names[i];
      ahead->close();
    }
  }
  EXPECT_EQ(f.base->counts().opened, f.base->counts().closed);
}

// Subdirectories listed ahead give the names a listing at the time gives,
// whether the walk takes them in the order it said, skips one, or lists
// one it never said.
TEST(ReadAheadTree, ListingsReadAheadAreTheListingsOfTheTree) {
  for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    Fixture f;
    const std::vector<std::string> dirs = {"A", "B", "C", "D", "E", "F", "G"};
    for (const std::string& dir : dirs) {
      for (int i = 0; i < 40; ++i) f.base->addFile(dir + "/" + dir + std::to_string(i), "x");
      f.base->addFile(dir + "/SUB/INNER", "y");
    }
    ReadAheadTree::Limits limits;
    limits.threads = threads;
    ReadAheadTree tree(f.base->share(), limits);
    auto namesOf = [](std::vector<HostName> names) {
      std::vector<std::string> plain;
      for (const HostName& n : names) plain.push_back(n.name + (n.kind == HostKind::directory ? "/" : ""));
      std::sort(plain.begin(), plain.end());
      return plain;
    };
    tree.expectListings(f.root, {"A", "B", "C", "D", "NOPE", "E", "F"});
    for (const char* dir : {"A", "C", "D", "G", "E", "F", "B"}) {
      std::shared_ptr<HostDir> opened = tree.openChild(*f.root, dir);
      ASSERT_TRUE(opened) << dir;
      std::vector<HostName> ahead, direct;
      std::string failure;
      ASSERT_TRUE(tree.list(*opened, ahead, failure)) << dir;
      ASSERT_TRUE(f.base->list(*opened, direct, failure)) << dir;
      EXPECT_EQ(namesOf(ahead), namesOf(direct)) << dir << ", " << threads << " threads";
      EXPECT_EQ(ahead.size(), 41u) << dir;
    }
  }
}

// A thread that closes a file it read in full keeps the failure of that
// close for the run, which meets it at its own close of that file.
TEST(ReadAheadTree, AFailedCloseIsTheRunsAtItsClose) {
  Fixture f;
  f.base->edit("F3", [](MemoryTree::Entry& entry) { entry.failClose = true; });
  ReadAheadTree::Limits limits;
  limits.threads = 4;
  ReadAheadTree tree(f.base->share(), limits);
  tree.expectFiles(f.root, f.expected(f.names), tailPlan());
  for (const std::string& name : f.names) {
    std::unique_ptr<File> file = tree.openFile(*f.root, name, "");
    ASSERT_TRUE(file) << name;
    if (name == "F3") {
      EXPECT_THROW(file->close(), ProcessExit);
    } else {
      EXPECT_NO_THROW(file->close()) << name;
    }
  }
}

// Looks at many names of a directory, side by side, give what looks one at
// a time give, names that are not there included.
TEST(ReadAheadTree, LooksAtManyNamesAsOneAtATime) {
  for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    Fixture f;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
      names.push_back("N" + std::to_string(i));
      if (i % 7 != 3) f.base->addFile(names.back(), std::string(static_cast<size_t>(i), 'x'));
    }
    ReadAheadTree::Limits limits;
    limits.threads = threads;
    ReadAheadTree tree(f.base->share(), limits);
    // Many small batches: threads woken for one may find it taken already.
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> batch(names.begin(), names.begin() + 16);
      ASSERT_EQ(tree.describeAll(*f.root, batch).size(), batch.size());
    }
    for (size_t count : {size_t{5}, names.size()}) {
      std::vector<std::string> some(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
      std::vector<std::optional<HostFacts>> facts = tree.describeAll(*f.root, some);
      ASSERT_EQ(facts.size(), count);
      for (size_t i = 0; i < count; ++i) {
        std::optional<HostFacts> one = f.base->describe(*f.root, some[i]);
        ASSERT_EQ(facts[i].has_value(), one.has_value()) << some[i];
        if (one) {
          EXPECT_EQ(facts[i]->size, one->size) << some[i];
        }
      }
    }
  }
}

// A file that is gone by the time the pass opens it fails where a run one
// file at a time fails, and the others still open; a run that takes the
// files out of order, or stops early, leaves nothing open.
TEST(ReadAheadTree, FailuresOrderAndEarlyEndsAreTheRunsOwn) {
  Fixture f;
  f.base->remove("F2");
  {
    ReadAheadTree::Limits limits;
    limits.threads = 4;
    ReadAheadTree tree(f.base->share(), limits);
    tree.expectFiles(f.root, f.expected(f.names), tailPlan());
    EXPECT_TRUE(tree.openFile(*f.root, "F0", ""));
    EXPECT_TRUE(tree.openFile(*f.root, "F1", ""));
    EXPECT_EQ(tree.openFile(*f.root, "F2", ""), nullptr);
    // Out of order: F5 first, then F3, which was dropped and opens directly.
    std::unique_ptr<File> five = tree.openFile(*f.root, "F5", "");
    std::unique_ptr<File> three = tree.openFile(*f.root, "F3", "");
    ASSERT_TRUE(five && three);
    EXPECT_EQ(five->size(), 70000);
    EXPECT_EQ(three->size(), 1024);
    // A file never expected opens directly; a new pass drops what is left.
    f.base->addFile("LATE", "late bytes");
    EXPECT_TRUE(tree.openFile(*f.root, "LATE", ""));
    tree.expectFiles(f.root, f.expected({"F6", "F0"}), tailPlan());
    std::unique_ptr<File> zero = tree.openFile(*f.root, "F0", "");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->size(), 0);
    // F6 is left to the pool when the tree goes.
  }
  EXPECT_GT(f.base->counts().opened, 0);
  EXPECT_EQ(f.base->counts().opened, f.base->counts().closed);
}

// A file removed by the host once the pass has begun (at the first open of
// one of its files) and before the threads could reach it: its open fails
// as it does one file at a time, and the files around it come whole.
TEST(ReadAheadTree, AFileRemovedDuringThePassFailsAsWithoutThreads) {
  for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    Fixture f;
    f.base->onOpen([&f](const std::string& path) {
      if (path == "F0") f.base->remove("F6");
    });
    {
      ReadAheadTree::Limits limits;
      limits.threads = threads;
      limits.filesAhead = 3;
      ReadAheadTree tree(f.base->share(), limits);
      tree.expectFiles(f.root, f.expected(f.names), tailPlan());
      for (const std::string& name : f.names) {
        std::unique_ptr<File> ahead = tree.openFile(*f.root, name, "");
        if (name == "F6") {
          EXPECT_EQ(ahead, nullptr) << threads << " threads";
          continue;
        }
        std::unique_ptr<File> direct = f.plain.openFile(*f.plainRoot, name, "");
        ASSERT_TRUE(ahead) << name;
        EXPECT_EQ(readAsTheRunDoes(*ahead), readAsTheRunDoes(*direct)) << name;
        ahead->close();
      }
    }
    EXPECT_EQ(f.base->counts().opened, f.base->counts().closed);
  }
}

}  // namespace
}  // namespace paksniff
