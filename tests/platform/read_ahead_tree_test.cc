// The read-ahead layer over an in-memory tree: the files the run opens and
// the bytes it reads are those of the tree below, in any order the run takes
// them, with failures where the tree below has them, and every file the
// threads opened is closed again.
#include "platform/readahead/read_ahead_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace paksniff {
namespace {

// What a MemoryTree counts; it outlives the tree, so a test can look after
// the layer over it (which owns the tree) has gone.
struct OpenCounts {
  std::atomic<int> open{0}, mostOpen{0}, opened{0}, closed{0};
};

// A tree of files held in memory, by paths ("SUB/NAME" is NAME in the
// subdirectory SUB); opens are safe from any thread and counted.
class MemoryTree : public HostTree {
 public:
  struct Dir : HostDir {
    explicit Dir(std::string p) : prefix(std::move(p)) {}
    std::string prefix;  // "" for the root, else "SUB/"
  };

  explicit MemoryTree(std::shared_ptr<OpenCounts> counts = std::make_shared<OpenCounts>())
      : counts_(std::move(counts)) {}

  void add(const std::string& name, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[name] = std::move(bytes);
  }
  void remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(name);
  }
  // The close of this file fails, as a run-time stop.
  void failCloseOf(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    failClose_ = name;
  }

  std::shared_ptr<HostDir> openRoot() override { return root_; }
  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override {
    std::string prefix = prefixOf(parent) + name + "/";
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = files_.lower_bound(prefix);
    if (found == files_.end() || found->first.compare(0, prefix.size(), prefix) != 0) return nullptr;
    return std::make_shared<Dir>(prefix);
  }
  HostId idOf(const HostDir& dir) override {
    return {1, std::hash<std::string>{}(prefixOf(dir))};
  }
  bool list(const HostDir& dir, std::vector<HostName>& names, std::string&) override {
    const std::string prefix = prefixOf(dir);
    std::lock_guard<std::mutex> lock(mutex_);
    ++lists_;
    for (const auto& [path, bytes] : files_) {
      if (path.compare(0, prefix.size(), prefix) != 0) continue;
      std::string rest = path.substr(prefix.size());
      HostName listed;
      listed.kind = rest.find('/') == std::string::npos ? HostKind::file : HostKind::directory;
      listed.name = rest.substr(0, rest.find('/'));
      if (!names.empty() && names.back().name == listed.name) continue;
      names.push_back(std::move(listed));
    }
    return true;
  }
  int lists() const { return lists_; }
  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = files_.find(prefixOf(dir) + name);
    if (found == files_.end()) return std::nullopt;
    HostFacts facts;
    facts.kind = HostKind::file;
    facts.size = static_cast<int64_t>(found->second.size());
    return facts;
  }
  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string&) override {
    std::string bytes;
    bool failClose;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = files_.find(prefixOf(dir) + name);
      if (found == files_.end()) return nullptr;
      bytes = found->second;
      failClose = name == failClose_;
    }
    int now = ++counts_->open;
    int seen = counts_->mostOpen.load();
    while (now > seen && !counts_->mostOpen.compare_exchange_weak(seen, now)) {
    }
    ++counts_->opened;
    return std::make_unique<MemoryFile>(counts_, std::move(bytes), failClose);
  }
  int64_t clusterBytes(const HostDir&) override { return 512; }
  std::string hostPath(const HostDir&) override { return "/"; }
  std::string whyUnreadable(const HostDir&, const std::string&) override { return "gone"; }

  std::shared_ptr<HostDir> root() const { return root_; }

 private:
  class MemoryFile : public File {
   public:
    MemoryFile(std::shared_ptr<OpenCounts> counts, std::string bytes, bool failClose)
        : counts_(std::move(counts)), bytes_(std::move(bytes)), failClose_(failClose) {}
    ~MemoryFile() override {
      failClose_ = false;
      if (!closed_) close();
    }
    int64_t read(void* buffer, size_t count) override {
      if (position_ >= static_cast<int64_t>(bytes_.size())) return 0;
      size_t n = std::min(count, bytes_.size() - static_cast<size_t>(position_));
      std::memcpy(buffer, bytes_.data() + position_, n);
      position_ += static_cast<int64_t>(n);
      return static_cast<int64_t>(n);
    }
    bool seek(int64_t offset) override {
      if (offset < 0) return false;
      position_ = offset;
      return true;
    }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    void close() override {
      if (closed_) return;
      closed_ = true;
      --counts_->open;
      ++counts_->closed;
      if (failClose_) throw std::runtime_error("close failed");
    }

   private:
    std::shared_ptr<OpenCounts> counts_;
    std::string bytes_;
    int64_t position_ = 0;
    bool closed_ = false;
    bool failClose_;
  };

  static std::string prefixOf(const HostDir& dir) { return static_cast<const Dir&>(dir).prefix; }

  std::shared_ptr<HostDir> root_ = std::make_shared<Dir>("");
  int lists_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::string failClose_;
  std::shared_ptr<OpenCounts> counts_;
};

std::string patterned(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// Reads the head, the planned range and a few more places, as the run would.
std::string readAsTheRunDoes(File& file) {
  std::string got;
  char buffer[70000];
  int64_t size = file.size();
  got += std::to_string(size) + ":";
  int64_t n = file.read(buffer, 1023);
  got.append(buffer, static_cast<size_t>(n));
  for (int64_t at : {size - 300, int64_t{5}, size + 10, int64_t{0}}) {
    if (!file.seek(at)) continue;
    n = file.read(buffer, 600);
    got += "|" + std::to_string(n) + ":";
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  file.seek(size > 70000 ? size - 65536 : 0);
  n = file.read(buffer, sizeof buffer);
  got += "|" + std::to_string(n) + ":";
  if (n > 0) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// What is read ahead: the head, then the last 64 KiB and one byte more.
ReadAhead tailPlan() {
  ReadAhead plan;
  plan.headBytes = 1023;
  plan.plan = [](const uint8_t*, size_t, int64_t size) {
    int64_t start = size > 65536 ? size - 65536 : 0;
    return ReadPlan{{{start, static_cast<size_t>(size - start) + 1}}, false};
  };
  return plan;
}

// The head alone: the run's other reads miss, whether the plan says more
// may follow (the file stays open) or not (it was closed and opens again).
ReadAhead headPlan(bool mayReadMore) {
  ReadAhead plan;
  plan.headBytes = 1023;
  plan.plan = [mayReadMore](const uint8_t*, size_t, int64_t) { return ReadPlan{{}, mayReadMore}; };
  return plan;
}

struct Fixture {
  Fixture() {
    sizes = {0, 10, 1023, 1024, 5000, 70000, 200000};
    for (size_t i = 0; i < sizes.size(); ++i) {
      names.push_back("F" + std::to_string(i));
      base->add(names.back(), patterned(sizes[i], static_cast<char>('a' + i)));
      plain.add(names.back(), patterned(sizes[i], static_cast<char>('a' + i)));
    }
  }
  std::vector<HostTree::Expected> expected(const std::vector<std::string>& which) const {
    std::vector<HostTree::Expected> files;
    for (const std::string& name : which) files.push_back({name, "C:\\" + name});
    return files;
  }

  std::vector<size_t> sizes;
  std::vector<std::string> names;
  std::shared_ptr<OpenCounts> counts = std::make_shared<OpenCounts>();
  std::unique_ptr<MemoryTree> owned = std::make_unique<MemoryTree>(counts);
  MemoryTree* base = owned.get();  // lives as long as the layer that owns it
  MemoryTree plain;  // the same files, read one at a time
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
        ReadAheadTree tree(std::move(f.owned), limits);
        tree.expectFiles(f.base->root(), f.expected(f.names), plan);
        for (const std::string& name : f.names) {
          std::unique_ptr<File> ahead = tree.openFile(*f.base->root(), name, "C:\\" + name);
          std::unique_ptr<File> direct = f.plain.openFile(*f.plain.root(), name, "");
          ASSERT_TRUE(ahead) << name;
          EXPECT_EQ(readAsTheRunDoes(*ahead), readAsTheRunDoes(*direct))
              << name << ", " << threads << " threads, plan " << planName;
          ahead->close();
        }
        EXPECT_LE(f.counts->mostOpen, 3 + 1);
      }
      EXPECT_EQ(f.counts->opened, f.counts->closed);
    }
  }
}

// A long pass, over which the pool grows and shrinks as the run waits or
// not: every file still comes, whole, and nothing is left open.
TEST(ReadAheadTree, ALongPassComesWholeWhateverThePoolSize) {
  Fixture f;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("L" + std::to_string(i));
    f.base->add(names.back(), patterned(static_cast<size_t>(100 + i % 3000), static_cast<char>(i)));
    f.plain.add(names.back(), patterned(static_cast<size_t>(100 + i % 3000), static_cast<char>(i)));
  }
  {
    ReadAheadTree::Limits limits;
    limits.threads = 8;
    limits.filesAhead = 48;
    ReadAheadTree tree(std::move(f.owned), limits);
    tree.expectFiles(f.base->root(), f.expected(names), tailPlan());
    for (size_t i = 0; i < names.size(); ++i) {
      std::unique_ptr<File> ahead = tree.openFile(*f.base->root(), names[i], "");
      std::unique_ptr<File> direct = f.plain.openFile(*f.plain.root(), names[i], "");
      ASSERT_TRUE(ahead) << names[i];
      ASSERT_EQ(readAsTheRunDoes(*ahead), readAsTheRunDoes(*direct)) << names[i];
      ahead->close();
    }
  }
  EXPECT_EQ(f.counts->opened, f.counts->closed);
}

// Subdirectories listed ahead give the names a listing at the time gives,
// whether the walk takes them in the order it said, skips one, or lists
// one it never said.
TEST(ReadAheadTree, ListingsReadAheadAreTheListingsOfTheTree) {
  for (size_t threads : {size_t{1}, size_t{2}, size_t{8}}) {
    Fixture f;
    const std::vector<std::string> dirs = {"A", "B", "C", "D", "E", "F", "G"};
    for (const std::string& dir : dirs) {
      for (int i = 0; i < 40; ++i) f.base->add(dir + "/" + dir + std::to_string(i), "x");
      f.base->add(dir + "/SUB/INNER", "y");
    }
    ReadAheadTree::Limits limits;
    limits.threads = threads;
    ReadAheadTree tree(std::move(f.owned), limits);
    auto namesOf = [](std::vector<HostName> names) {
      std::vector<std::string> plain;
      for (const HostName& n : names) plain.push_back(n.name + (n.kind == HostKind::directory ? "/" : ""));
      std::sort(plain.begin(), plain.end());
      return plain;
    };
    tree.expectListings(f.base->root(), {"A", "B", "C", "D", "NOPE", "E", "F"});
    for (const char* dir : {"A", "C", "D", "G", "E", "F", "B"}) {
      std::shared_ptr<HostDir> opened = tree.openChild(*f.base->root(), dir);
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
  f.base->failCloseOf("F3");
  ReadAheadTree::Limits limits;
  limits.threads = 4;
  ReadAheadTree tree(std::move(f.owned), limits);
  tree.expectFiles(f.base->root(), f.expected(f.names), tailPlan());
  for (const std::string& name : f.names) {
    std::unique_ptr<File> file = tree.openFile(*f.base->root(), name, "");
    ASSERT_TRUE(file) << name;
    if (name == "F3") {
      EXPECT_THROW(file->close(), std::runtime_error);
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
      if (i % 7 != 3) f.base->add(names.back(), std::string(static_cast<size_t>(i), 'x'));
    }
    ReadAheadTree::Limits limits;
    limits.threads = threads;
    ReadAheadTree tree(std::move(f.owned), limits);
    // Many small batches: threads woken for one may find it taken already.
    for (int round = 0; round < 300; ++round) {
      std::vector<std::string> batch(names.begin(), names.begin() + 16);
      ASSERT_EQ(tree.describeAll(*f.base->root(), batch).size(), batch.size());
    }
    for (size_t count : {size_t{5}, names.size()}) {
      std::vector<std::string> some(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
      std::vector<std::optional<HostFacts>> facts = tree.describeAll(*f.base->root(), some);
      ASSERT_EQ(facts.size(), count);
      for (size_t i = 0; i < count; ++i) {
        std::optional<HostFacts> one = f.base->describe(*f.base->root(), some[i]);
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
    ReadAheadTree tree(std::move(f.owned), limits);
    tree.expectFiles(f.base->root(), f.expected(f.names), tailPlan());
    EXPECT_TRUE(tree.openFile(*f.base->root(), "F0", ""));
    EXPECT_TRUE(tree.openFile(*f.base->root(), "F1", ""));
    EXPECT_EQ(tree.openFile(*f.base->root(), "F2", ""), nullptr);
    // Out of order: F5 first, then F3, which was dropped and opens directly.
    std::unique_ptr<File> five = tree.openFile(*f.base->root(), "F5", "");
    std::unique_ptr<File> three = tree.openFile(*f.base->root(), "F3", "");
    ASSERT_TRUE(five && three);
    EXPECT_EQ(five->size(), 70000);
    EXPECT_EQ(three->size(), 1024);
    // A file never expected opens directly; a new pass drops what is left.
    f.base->add("LATE", "late bytes");
    EXPECT_TRUE(tree.openFile(*f.base->root(), "LATE", ""));
    tree.expectFiles(f.base->root(), f.expected({"F6", "F0"}), tailPlan());
    std::unique_ptr<File> zero = tree.openFile(*f.base->root(), "F0", "");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->size(), 0);
    // F6 is left to the pool when the tree goes.
  }
  EXPECT_GT(f.counts->opened, 0);
  EXPECT_EQ(f.counts->opened, f.counts->closed);
}

}  // namespace
}  // namespace paksniff
