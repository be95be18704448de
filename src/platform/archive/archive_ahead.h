// Archives decoded ahead of the run (--archives with --jobs): when the walk
// tells which archives of the host it will enter, in its order, a small pool
// of threads opens each with a reader of its own and decodes, in one go,
// what the run will ask of it: a stream or a solid archive in one pass, and
// of any other the heads the tree looks at and the programs the run opens.
// The reader, and what it gave, are handed to the run when it enters the
// archive; the run asks the reader as before, and a call made ahead with the
// same member and limit is answered from what was decoded, any other by the
// reader itself. So whatever the run reports, and in which order, is what
// it reports decoding one archive at a time: the threads report nothing,
// and a call they made gives what it gives on any thread.
//
// What is held ahead (decoded and not yet taken) is bounded by one budget
// for all threads: a member's room is reserved before it is decoded, and a
// member for which there is none is left to the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/archive/archive_format.h"
#include "platform/archive/archive_reader.h"
#include "platform/archive/archive_tree.h"
#include "platform/archive/member_index.h"
#include "platform/platform.h"

namespace paksniff {

// What the tree makes of an archive's member list: the index of the members
// it shows, the problems it says (where, what), in order, and whether a
// limit kept a member out. The same on any thread.
struct IndexPlan {
  MemberIndex index;
  std::vector<std::pair<std::string, std::string>> reports;
  bool limited = false;
};
IndexPlan planIndex(const std::vector<ArchiveMember>& members, const std::string& shownPath,
                    const ArchiveLimits& limits);

// The work one archive of the host may cost, in proportion to its size.
int64_t archiveWorkLimit(int64_t size, const ArchiveLimits& limits);

// Whether a member path names a program (.COM or .EXE), which the run opens.
bool programPath(const std::string& path);

// Bytes decoded ahead and not yet taken, for every thread together.
class AheadBudget {
 public:
  explicit AheadBudget(int64_t limit) : limit_(limit) {}
  bool take(int64_t bytes);
  void give(int64_t bytes);
  int64_t used() const;
  int64_t peak() const;  // the most ever held at once

 private:
  mutable std::mutex mutex_;
  int64_t limit_;
  int64_t used_ = 0;
  int64_t peak_ = 0;
};

// A reader with what was decoded ahead through it: extract() and
// extractAll() with the arguments of a call made ahead give what that call
// gave (once); anything else goes to the reader.
class RecordedReader : public ArchiveReader {
 public:
  RecordedReader(std::unique_ptr<ArchiveReader> reader, std::shared_ptr<AheadBudget> budget)
      : reader_(std::move(reader)), budget_(std::move(budget)) {}
  ~RecordedReader() override;
  RecordedReader(const RecordedReader&) = delete;
  RecordedReader& operator=(const RecordedReader&) = delete;

  const std::vector<ArchiveMember>& members() const override { return reader_->members(); }
  Extraction extract(size_t index, size_t limit) override;
  bool streamed() const override { return reader_->streamed(); }
  std::string formatName() const override { return reader_->formatName(); }
  void extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) override;
  void containedIn(std::string_view path, int64_t mtime) override { reader_->containedIn(path, mtime); }

  // --- Ahead (one thread at a time, before the reader is handed over)
  // Decodes member `index` within `limit` for a later extract(); false when
  // the budget has no room for it or `stop` is set.
  bool recordOne(size_t index, size_t limit, const std::atomic<bool>& stop);
  // Decodes the pass extractAll(wanted, limit) would make, until the budget
  // has no room for a member, `stop` is set, or what it decoded reaches
  // `workLimit`; the run goes on from there with the reader.
  void recordPass(const std::vector<bool>& wanted, size_t limit, int64_t workLimit,
                  const std::atomic<bool>& stop);
  // Bytes held, for the tests.
  int64_t held() const;

 private:
  struct One {
    size_t index = 0;
    size_t limit = 0;
    Extraction got;
  };
  void release(const Extraction& got);

  std::unique_ptr<ArchiveReader> reader_;
  std::shared_ptr<AheadBudget> budget_;
  std::vector<One> ones_;
  bool hasPass_ = false;
  bool passWhole_ = false;  // the recorded pass went to its end
  std::vector<bool> passWanted_;
  size_t passLimit_ = 0;
  std::vector<std::pair<size_t, Extraction>> pass_;
};

// One archive of the host to decode ahead, with the file the run opened.
struct AheadJob {
  // Set by the run before the job is queued.
  std::string key;
  std::string shownPath;
  int64_t size = 0;
  int64_t mtime = 0;
  const ArchiveFormat* format = nullptr;
  std::unique_ptr<File> file;
  // Set by the thread; read by the run once `done`.
  std::unique_ptr<RecordedReader> reader;  // nullptr when the archive did not open
  std::string failure;                     // what its opening said
  bool failed = false;                     // the decoding stopped on an error of the host
  // Under the pool's lock.
  enum class State : uint8_t { queued, running, done } state = State::queued;
  std::atomic<bool> cancelled{false};
};

// Opens and decodes `job` as the run would (any thread; reports nothing).
void decodeAhead(AheadJob& job, const ArchiveLimits& limits, const std::shared_ptr<AheadBudget>& budget,
                 const std::atomic<bool>& stop);

class AheadPool {
 public:
  AheadPool(size_t threads, const ArchiveLimits& limits);
  // Stops the threads: each ends the job it is in at its next member.
  ~AheadPool();
  AheadPool(const AheadPool&) = delete;
  AheadPool& operator=(const AheadPool&) = delete;

  // The run's thread alone, for all that follows.
  // Queues a job after those queued before.
  void add(std::shared_ptr<AheadJob> job);
  // The job for `key` once decoded, waiting for a thread that is at it; the
  // jobs queued before it are dropped (the walk went past them). Nothing
  // when there is none, or no thread began it (the run decodes it itself).
  std::shared_ptr<AheadJob> take(const std::string& key);
  // Jobs queued and not yet taken or dropped.
  size_t outstanding();
  // Runs every task, on the threads and this one together, before any job;
  // returns when all are done. A task must not throw.
  void runAll(const std::vector<std::function<void()>>& tasks);
  const std::shared_ptr<AheadBudget>& budget() const { return budget_; }

 private:
  void work();
  void startThreads();
  // Tasks of runAll, taken one at a time.
  struct Batch {
    const std::vector<std::function<void()>>* tasks = nullptr;
    size_t next = 0;
    size_t done = 0;
  };
  bool batchWaits() const { return batch_ && batch_->next < batch_->tasks->size(); }

  size_t threads_;
  ArchiveLimits limits_;
  std::shared_ptr<AheadBudget> budget_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<AheadJob>> jobs_;     // in the walk's order, not yet taken
  std::deque<std::shared_ptr<AheadJob>> waiting_;  // of those, the ones no thread began
  std::shared_ptr<Batch> batch_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> pool_;
};

}  // namespace paksniff
