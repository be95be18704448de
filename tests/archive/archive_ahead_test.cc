// Decoding ahead of the run: what a thread decodes ahead is what the reader
// gives the run for the same call, in a pass too, whatever the budget let
// it hold; the bytes held ahead by all threads together never pass the
// budget, and a member too large for it is left to the run. The suite's
// name puts it with the threaded tests run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_test_support.h"
#include "platform/archive/archive_ahead.h"
#include "platform/archive/archive_format.h"
#include "platform/archive/byte_source.h"

namespace paksniff {
namespace {

using archive_test::LzhMember;
using archive_test::lzhArchive;
using archive_test::noise;
using archive_test::stored;
using archive_test::ZipMember;
using archive_test::zipArchive;

constexpr size_t kWhole = size_t{64} << 20;

std::shared_ptr<const HeldBytes> held(const std::string& bytes) {
  return std::make_shared<HeldBytes>(std::vector<uint8_t>(bytes.begin(), bytes.end()), nullptr);
}

std::unique_ptr<ArchiveReader> openBytes(const std::string& bytes) {
  auto source = std::make_shared<MemorySource>(held(bytes));
  const ArchiveFormat* format = sniffArchive(*source);
  EXPECT_NE(format, nullptr);
  std::string failure;
  return format ? format->open(source, failure) : nullptr;
}

// A ZIP of deflated programs of the sizes given, and a text.
std::string zipOf(const std::vector<size_t>& sizes, uint32_t seed) {
  std::vector<ZipMember> members;
  for (size_t i = 0; i < sizes.size(); ++i) {
    members.push_back(stored("P" + std::to_string(i) + ".EXE", noise(sizes[i], seed + static_cast<uint32_t>(i)), 8));
  }
  members.push_back(stored("README.TXT", noise(9000, seed + 99), 8));
  return zipArchive(members);
}

std::string lzhOf(const std::vector<size_t>& sizes, uint32_t seed) {
  std::vector<LzhMember> members;
  for (size_t i = 0; i < sizes.size(); ++i) {
    LzhMember m;
    m.name = "P" + std::to_string(i) + ".COM";
    m.data = noise(sizes[i], seed + static_cast<uint32_t>(i));
    members.push_back(m);
  }
  return lzhArchive(members);
}

// What the run asks of a reader as the tree does: each pass of a streamed
// reader, else each member's head and whole.
std::vector<std::string> runsThrough(ArchiveReader& reader) {
  std::vector<std::string> got;
  const size_t count = reader.members().size();
  if (reader.streamed()) {
    reader.extractAll(std::vector<bool>(count, true), kWhole, [&](size_t index, Extraction&& e) {
      got.push_back(std::to_string(index) + ":" + std::string(e.bytes.begin(), e.bytes.end()) + e.failure);
      return true;
    });
    return got;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t head = reader.members()[i].size >= static_cast<int64_t>(kIsoSniffBytes) ? kIsoSniffBytes : kSniffBytes;
    for (size_t limit : {head, kWhole}) {
      Extraction e = reader.extract(i, limit);
      got.push_back(std::string(e.bytes.begin(), e.bytes.end()) + e.failure);
    }
  }
  return got;
}

std::shared_ptr<AheadJob> jobFor(const std::string& bytes, const std::string& key) {
  auto job = std::make_shared<AheadJob>();
  job->key = key;
  job->shownPath = "/x/" + key;
  job->size = static_cast<int64_t>(bytes.size());
  job->file = std::make_unique<MemoryFile>(held(bytes));
  auto source = std::make_shared<MemorySource>(held(bytes));
  job->format = sniffArchive(*source);
  return job;
}

TEST(AheadJobs, HeldAheadStaysWithinTheBudgetAndAMemberTooLargeIsLeftToTheRun) {
  // 150 KB do not fit the 100 KB held ahead; the others do, one by one.
  const std::string zip = zipOf({40000, 150000, 30000, 20000}, 7);
  ArchiveLimits limits;
  limits.aheadBytes = 100000;
  auto budget = std::make_shared<AheadBudget>(limits.aheadBytes);
  std::shared_ptr<AheadJob> job = jobFor(zip, "A.ZIP");
  std::atomic<bool> stop{false};
  decodeAhead(*job, limits, budget, stop);
  ASSERT_NE(job->reader, nullptr);
  EXPECT_LE(budget->peak(), limits.aheadBytes);
  EXPECT_GT(budget->peak(), 40000);
  EXPECT_EQ(budget->used(), job->reader->held());
  // The large program is not held: the run decodes it through the reader.
  EXPECT_LT(job->reader->held(), 150000);
  std::unique_ptr<ArchiveReader> plain = openBytes(zip);
  EXPECT_EQ(runsThrough(*job->reader), runsThrough(*plain));
  EXPECT_EQ(job->reader->held(), 0);
  EXPECT_EQ(budget->used(), 0);
  // What is not taken goes back with the reader.
  std::shared_ptr<AheadJob> again = jobFor(zip, "A.ZIP");
  decodeAhead(*again, limits, budget, stop);
  EXPECT_GT(budget->used(), 0);
  again->reader.reset();
  EXPECT_EQ(budget->used(), 0);
}

TEST(AheadJobs, APassCutShortAheadIsMadeWholeByTheReader) {
  // Six members of 30 KB in one pass, a budget of 70 KB: two are held
  // ahead, the run's pass gives all six as the reader alone does, and a
  // take that stops the pass stops it where it stops.
  const std::string lzh = lzhOf({30000, 30000, 30000, 30000, 30000, 30000}, 3);
  std::unique_ptr<ArchiveReader> plain = openBytes(lzh);
  ASSERT_TRUE(plain && plain->streamed());
  const std::vector<std::string> whole = runsThrough(*plain);
  ASSERT_EQ(whole.size(), 6u);
  for (const int64_t budgetBytes : {int64_t{70000}, int64_t{1} << 20, int64_t{0}}) {
    auto budget = std::make_shared<AheadBudget>(budgetBytes);
    RecordedReader reader(openBytes(lzh), budget);
    std::atomic<bool> stop{false};
    reader.recordPass(std::vector<bool>(6, true), kWhole, INT64_MAX, stop);
    EXPECT_LE(budget->peak(), budgetBytes);
    EXPECT_EQ(reader.held(), budgetBytes == 70000 ? 60000 : budgetBytes == 0 ? 0 : 180000);
    EXPECT_EQ(runsThrough(reader), whole) << budgetBytes;
    EXPECT_EQ(budget->used(), 0);
  }
  // Another pass than the one made ahead goes to the reader; a take that
  // returns false ends the pass.
  auto budget = std::make_shared<AheadBudget>(70000);
  RecordedReader reader(openBytes(lzh), budget);
  std::atomic<bool> stop{false};
  reader.recordPass(std::vector<bool>(6, true), kWhole, INT64_MAX, stop);
  std::vector<size_t> taken;
  reader.extractAll(std::vector<bool>(6, true), kWhole, [&](size_t index, Extraction&&) {
    taken.push_back(index);
    return taken.size() < 4;
  });
  EXPECT_EQ(taken, (std::vector<size_t>{0, 1, 2, 3}));
  taken.clear();
  std::vector<bool> some = {false, true, false, true, false, false};
  reader.extractAll(some, kWhole, [&](size_t index, Extraction&&) {
    taken.push_back(index);
    return true;
  });
  EXPECT_EQ(taken, (std::vector<size_t>{1, 3}));
}

TEST(AheadJobs, ThreadsDecodeInTheWalksOrderWithinOneBudget) {
  // Forty archives, streamed and not, for eight threads and a budget of
  // 400 KB they hold together; the run takes them in order, skipping some.
  ArchiveLimits limits;
  limits.aheadBytes = 400000;
  std::vector<std::string> archives;
  for (uint32_t i = 0; i < 40; ++i) {
    const std::vector<size_t> sizes = {20000 + 1000 * i, 50000, 3000 + 97 * i};
    archives.push_back(i % 2 ? lzhOf(sizes, i) : zipOf(sizes, i));
  }
  std::shared_ptr<AheadBudget> budget;
  {
    AheadPool pool(8, limits);
    budget = pool.budget();
    for (size_t i = 0; i < archives.size(); ++i) {
      pool.add(jobFor(archives[i], "K" + std::to_string(i)));
    }
    EXPECT_EQ(pool.outstanding(), archives.size());
    for (size_t i = 0; i < archives.size(); i += (i == 10 ? 5 : 1)) {
      std::shared_ptr<AheadJob> job = pool.take("K" + std::to_string(i));
      std::unique_ptr<ArchiveReader> plain = openBytes(archives[i]);
      // A job no thread began is the run's to decode.
      if (!job) continue;
      ASSERT_FALSE(job->failed);
      ASSERT_NE(job->reader, nullptr);
      EXPECT_EQ(runsThrough(*job->reader), runsThrough(*plain)) << i;
    }
    // The walk went past K11 to K14: they were dropped.
    EXPECT_EQ(pool.take("K12"), nullptr);
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_LE(budget->peak(), limits.aheadBytes);
    EXPECT_GT(budget->peak(), 0);

    // Tasks run on the threads and the caller together, all of them.
    std::vector<int> done(100, 0);
    std::vector<std::function<void()>> tasks;
    for (int& d : done) tasks.emplace_back([&d] { d = 1; });
    pool.runAll(tasks);
    EXPECT_EQ(std::count(done.begin(), done.end(), 1), 100);

    // The pool stops with jobs queued and begun.
    for (size_t i = 0; i < archives.size(); ++i) {
      pool.add(jobFor(archives[i], "L" + std::to_string(i)));
    }
  }
  EXPECT_EQ(budget->used(), 0);
}

}  // namespace
}  // namespace paksniff
