// The handoff of files between the read-ahead threads and the run: pass
// after pass with files skipped, taken out of order or left untaken while
// threads still read them; a file kept open while the run takes those after
// it; a thread that stalls on a file, which the run then reads itself. The
// bytes are always those of the tree below, and every file opened is closed.
#include "platform/readahead/read_ahead_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory_tree.h"

namespace paksniff {
namespace {

std::string patterned(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed * 31 + i * 7 + i / 251);
  return bytes;
}

// The head, and the last 64 KiB and one byte more, as the classifier reads.
ReadAhead tailPlan() {
  ReadAhead plan;
  plan.headBytes = 1023;
  plan.plan = [](const uint8_t*, size_t, int64_t size) {
    int64_t start = size > 65536 ? size - 65536 : 0;
    return ReadPlan{.ranges = {{start, static_cast<size_t>(size - start) + 1}}};
  };
  return plan;
}

// Every byte of the file, read as the classifier reads it and then from the
// start in pieces of odd lengths; with the size first.
std::string contentOf(File& file) {
  std::string got = std::to_string(file.size()) + ":";
  std::vector<char> buffer(70000);
  int64_t n = file.read(buffer.data(), 1023);
  got.append(buffer.data(), static_cast<size_t>(std::max<int64_t>(n, 0)));
  int64_t size = file.size();
  file.seek(size > 65536 ? size - 65536 : 0);
  n = file.read(buffer.data(), 65537);
  got += "|" + std::to_string(n) + ":";
  got.append(buffer.data(), static_cast<size_t>(std::max<int64_t>(n, 0)));
  file.seek(0);
  while ((n = file.read(buffer.data(), 4099)) > 0) got.append(buffer.data(), static_cast<size_t>(n));
  return got;
}

struct Trees {
  explicit Trees(size_t files) {
    for (size_t i = 0; i < files; ++i) {
      names.push_back("F" + std::to_string(i));
      // Sizes around the head and the window, and files of one byte.
      const size_t size = (i * 7919) % 5 == 0 ? 1 : (i * 7919) % 90000;
      base->addFile(names.back(), patterned(size, static_cast<unsigned>(i)));
      plain.addFile(names.back(), patterned(size, static_cast<unsigned>(i)));
    }
  }
  std::vector<HostTree::Expected> expected(size_t from, size_t count) const {
    std::vector<HostTree::Expected> files;
    for (size_t i = from; i < from + count && i < names.size(); ++i) files.push_back({names[i], ""});
    return files;
  }
  std::string direct(const std::string& name) {
    std::unique_ptr<File> file = plain.openFile(*plainRoot, name, "");
    return contentOf(*file);
  }

  std::vector<std::string> names;
  std::unique_ptr<MemoryTree> base = std::make_unique<MemoryTree>();
  std::shared_ptr<HostDir> root = base->openRoot();
  MemoryTree plain;
  std::shared_ptr<HostDir> plainRoot = plain.openRoot();
};

// Pass after pass, the run takes all of a pass, every other file, only its
// first files, none, or its files from the back; the threads have begun on
// what it leaves. Whatever the pool and the window, each file taken holds
// the bytes of the tree below.
TEST(ReadAheadHandoff, PassAfterPassWhateverTheRunTakes) {
  for (size_t threads : {size_t{1}, size_t{3}, size_t{8}}) {
    for (size_t window : {size_t{1}, size_t{4}, size_t{48}}) {
      Trees t(120);
      {
        ReadAheadTree::Limits limits;
        limits.threads = threads;
        limits.filesAhead = window;
        ReadAheadTree tree(t.base->share(), limits);
        for (size_t pass = 0; pass < 150; ++pass) {
          const size_t from = (pass * 37) % 100;
          const size_t count = 1 + pass % 20;
          tree.expectFiles(t.root, t.expected(from, count), tailPlan());
          std::vector<size_t> taken;
          for (size_t i = from; i < from + count && i < t.names.size(); ++i) {
            switch (pass % 5) {
              case 0: taken.push_back(i); break;
              case 1: if ((i - from) % 2 == 1) taken.push_back(i); break;
              case 2: if (i - from < 2) taken.push_back(i); break;
              case 3: break;
              case 4: taken.insert(taken.begin(), i); break;
            }
          }
          for (size_t i : taken) {
            std::unique_ptr<File> file = tree.openFile(*t.root, t.names[i], "");
            ASSERT_TRUE(file) << t.names[i];
            ASSERT_EQ(contentOf(*file), t.direct(t.names[i]))
                << t.names[i] << ", pass " << pass << ", " << threads << " threads, window " << window;
            file->close();
          }
        }
      }
      EXPECT_EQ(t.base->counts().opened, t.base->counts().closed) << threads << " threads, window " << window;
      EXPECT_EQ(t.base->counts().open, 0);
    }
  }
}

// A file the run keeps open while it takes the files after it, more than
// the window holds: the bytes lent to it stay its own, and those after it
// come whole, read ahead or opened by the run.
TEST(ReadAheadHandoff, AFileKeptOpenKeepsItsBytes) {
  for (size_t threads : {size_t{1}, size_t{4}}) {
    Trees t(40);
    {
      ReadAheadTree::Limits limits;
      limits.threads = threads;
      limits.filesAhead = 4;
      ReadAheadTree tree(t.base->share(), limits);
      tree.expectFiles(t.root, t.expected(0, t.names.size()), tailPlan());
      std::unique_ptr<File> kept = tree.openFile(*t.root, t.names[0], "");
      std::unique_ptr<File> alsoKept = tree.openFile(*t.root, t.names[1], "");
      ASSERT_TRUE(kept && alsoKept);
      for (size_t i = 2; i < t.names.size(); ++i) {
        std::unique_ptr<File> file = tree.openFile(*t.root, t.names[i], "");
        ASSERT_TRUE(file) << t.names[i];
        ASSERT_EQ(contentOf(*file), t.direct(t.names[i])) << t.names[i] << ", " << threads << " threads";
        // Once the second is let go, the window moves on past it.
        if (i == 20) alsoKept.reset();
      }
      EXPECT_EQ(contentOf(*kept), t.direct(t.names[0]));
      kept->close();
    }
    EXPECT_EQ(t.base->counts().opened, t.base->counts().closed);
  }
}

// A thread that stalls on a file (the scheduler put it aside; here it
// sleeps in the tree below) does not hold the run: from the cache, the run
// opens and reads the file itself, and the stalled thread's file is closed
// once it is done.
TEST(ReadAheadHandoff, TheRunReadsAFileWhoseThreadStalls) {
  Trees t(12);
  const std::thread::id run = std::this_thread::get_id();
  std::atomic<int> opensByRun{0};
  t.base->onOpen([&](const std::string& path) {
    if (path != "F6") return;
    if (std::this_thread::get_id() == run) {
      ++opensByRun;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  {
    ReadAheadTree::Limits limits;
    limits.threads = 2;
    limits.filesAhead = 8;
    // The tree is in memory: its files come from the cache, however slowly
    // a loaded machine lets the threads read them.
    limits.fromCache = true;
    ReadAheadTree tree(t.base->share(), limits);
    tree.expectFiles(t.root, t.expected(0, t.names.size()), tailPlan());
    for (const std::string& name : t.names) {
      std::unique_ptr<File> file = tree.openFile(*t.root, name, "");
      ASSERT_TRUE(file) << name;
      ASSERT_EQ(contentOf(*file), t.direct(name)) << name;
      file->close();
    }
    EXPECT_EQ(opensByRun.load(), 1);
    // The next pass comes while the stalled thread still sleeps.
    tree.expectFiles(t.root, t.expected(0, 3), tailPlan());
    std::unique_ptr<File> again = tree.openFile(*t.root, t.names[0], "");
    ASSERT_TRUE(again);
    EXPECT_EQ(contentOf(*again), t.direct(t.names[0]));
  }
  EXPECT_EQ(t.base->counts().opened, t.base->counts().closed);
}

// With no room for bytes ahead, or one file ahead at most, the threads read
// no further than allowed and the run still gets every file whole.
TEST(ReadAheadHandoff, TightLimitsStillGiveEveryFile) {
  for (size_t bytes : {size_t{1}, size_t{70000}}) {
    Trees t(30);
    {
      ReadAheadTree::Limits limits;
      limits.threads = 4;
      limits.filesAhead = 1;
      limits.bytesAhead = bytes;
      ReadAheadTree tree(t.base->share(), limits);
      tree.expectFiles(t.root, t.expected(0, t.names.size()), tailPlan());
      for (const std::string& name : t.names) {
        std::unique_ptr<File> file = tree.openFile(*t.root, name, "");
        ASSERT_TRUE(file) << name;
        ASSERT_EQ(contentOf(*file), t.direct(name)) << name << ", " << bytes << " bytes ahead";
        file->close();
        EXPECT_LE(t.base->counts().mostOpen, 2);
      }
    }
    EXPECT_EQ(t.base->counts().opened, t.base->counts().closed);
  }
}

}  // namespace
}  // namespace paksniff
