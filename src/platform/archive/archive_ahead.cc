/*
 * Opens and decodes archives on worker threads, then replays the results to the run's thread as if
 * they were decoded on demand. A queued job goes to a worker, which opens its file, filters the
 * member list by the limits and records extractions in the reader kept in the job; the run later
 * collects the job by key. One pool mutex guards the queues, the job states and the task batch,
 * while decoding itself runs unlocked. Recorded bytes stay charged to a shared budget until they
 * are replayed or their reader is destroyed. Jobs have to be collected in queue order, since
 * collecting one discards those before it.
 */
#include "platform/archive/archive_ahead.h"

#include <algorithm>

#include "platform/archive/byte_source.h"

namespace paksniff {

// The limit checks look only at file members whose path has components; directories and the rest
// go straight to the index, whose complaints become reports. A member that fails a check is left
// out of the index.
IndexPlan planIndex(const std::vector<ArchiveMember>& members, const std::string& shownPath,
                    const ArchiveLimits& limits) {
  IndexPlan plan;
  std::vector<IndexProblem> problems;
  // Members that share their data are one fault of the archive, said once.
  int64_t shared = 0;
  for (size_t m = 0; m < members.size(); ++m) {
    const ArchiveMember& member = members[m];
    const std::string shown = shownPath + "!" + member.path;
    if (!member.directory && !pathComponents(member.path).empty()) {
      if (member.unreadable == kSharedData) {
        ++shared;
        continue;
      }
      if (!member.unreadable.empty()) {
        plan.reports.emplace_back(shown, member.unreadable);
        continue;
      }
      if (member.size > limits.memberBytes) {
        plan.reports.emplace_back(shown, "larger than " + std::to_string(limits.memberBytes >> 20) + " MiB");
        plan.limited = true;
        continue;
      }
      // The division rounds down: with a ratio of 100 and 10 packed bytes, 1099 bytes pass (10 >
      // 10 is false) and 1100 are refused. A packed size of 0 counts as 1, and a negative one
      // skips the check.
      if (member.packedSize >= 0 && member.size / limits.ratio > std::max<int64_t>(member.packedSize, 1)) {
        plan.reports.emplace_back(shown, "compression ratio beyond 1:" + std::to_string(limits.ratio));
        plan.limited = true;
        continue;
      }
    }
    // The position in `members` is stored, not a running count, so skipped members do not shift
    // the numbers later used for extraction.
    plan.index.add(static_cast<int>(m), member.path, member.directory, problems);
    for (const IndexProblem& problem : problems) plan.reports.emplace_back(shownPath + "!" + problem.path, problem.what);
    // The vector is reused, so a problem left in it would be reported again with the next member.
    problems.clear();
  }
  if (shared > 0) {
    plan.reports.emplace_back(shownPath, std::to_string(shared) +
                                             (shared == 1 ? " member shares" : " members share") +
                                             " the data of another member and " + (shared == 1 ? "is" : "are") +
                                             " not read");
  }
  return plan;
}

// Saturates at INT64_MAX where the product would overflow. With a ratio of 100, 50 bytes allow
// 5000, or the floor if that is higher.
int64_t archiveWorkLimit(int64_t size, const ArchiveLimits& limits) {
  return std::max(limits.workFloor, size > INT64_MAX / limits.ratio ? INT64_MAX : size * limits.ratio);
}

// Only the last four characters count, with ASCII letters folded by hand so that no locale
// matters: "a/b.Com" matches, "b.com.txt" does not.
bool programPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext == ".COM" || ext == ".EXE";
}

bool AheadBudget::take(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing with the room left avoids an overflow in `used_ + bytes`. A refusal changes nothing,
  // so the caller owes nothing back.
  if (bytes < 0 || bytes > limit_ - used_) return false;
  used_ += bytes;
  peak_ = std::max(peak_, used_);
  return true;
}

void AheadBudget::give(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= bytes;
}

int64_t AheadBudget::used() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

int64_t AheadBudget::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

// Returns the room of whatever the run never asked for; otherwise the shared budget would stay
// short for the other jobs.
RecordedReader::~RecordedReader() {
  for (const One& one : ones_) release(one.got);
  for (const auto& [index, got] : pass_) release(got);
}

void RecordedReader::release(const Extraction& got) {
  budget_->give(static_cast<int64_t>(got.bytes.size()));
}

// A record answers one call and is then erased, so a repeated call decodes again. Both index and
// limit must match, because the limit decides how much was decoded.
Extraction RecordedReader::extract(size_t index, size_t limit) {
  for (auto it = ones_.begin(); it != ones_.end(); ++it) {
    if (it->index != index || it->limit != limit) continue;
    Extraction got = std::move(it->got);
    ones_.erase(it);
    release(got);
    return got;
  }
  return reader_->extract(index, limit);
}

void RecordedReader::extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) {
  if (!hasPass_ || wanted != passWanted_ || limit != passLimit_) {
    reader_->extractAll(wanted, limit, take);
    return;
  }
  // Cleared before any member is given, so a later pass with the same arguments goes to the
  // reader.
  hasPass_ = false;
  std::vector<std::pair<size_t, Extraction>> pass = std::move(pass_);
  // Leaves nothing for the destructor to give back a second time.
  pass_.clear();
  for (const auto& [index, got] : pass) release(got);
  size_t given = 0;
  for (auto& [index, got] : pass) {
    ++given;
    if (!take(index, std::move(got))) return;
  }
  if (passWhole_) return;
  // The pass stopped ahead before its end: the reader makes it again and
  // gives the members after those already given.
  size_t skip = given;
  // With three members recorded, the repeated pass drops its first three and hands on the fourth.
  // This relies on the reader giving members in the same order each time.
  reader_->extractAll(wanted, limit, [&](size_t index, Extraction&& got) {
    if (skip > 0) {
      --skip;
      return true;
    }
    return take(index, std::move(got));
  });
}

bool RecordedReader::recordOne(size_t index, size_t limit, const std::atomic<bool>& stop) {
  if (stop.load(std::memory_order_relaxed)) return false;
  // Room for what the member says it holds, before it is decoded; then for
  // what it gave, if that is more.
  const int64_t stated = std::clamp<int64_t>(reader_->members()[index].size, 0, static_cast<int64_t>(limit));
  // The charge ends up equal to the bytes held, which is what release() gives back. If 100 are
  // stated and 60 come, 40 are returned; if 130 come, 30 more are taken, or the 100 are returned
  // and the result is dropped.
  if (!budget_->take(stated)) return false;
  Extraction got = reader_->extract(index, limit);
  const int64_t had = static_cast<int64_t>(got.bytes.size());
  if (had > stated && !budget_->take(had - stated)) {
    budget_->give(stated);
    return false;
  }
  if (had < stated) budget_->give(stated - had);
  ones_.push_back({index, limit, std::move(got)});
  return true;
}

void RecordedReader::recordPass(const std::vector<bool>& wanted, size_t limit, int64_t workLimit,
                                const std::atomic<bool>& stop) {
  hasPass_ = true;
  passWhole_ = false;
  passWanted_ = wanted;
  passLimit_ = limit;
  int64_t decoded = 0;
  bool stopped = false;
  reader_->extractAll(wanted, limit, [&](size_t index, Extraction&& got) {
    const int64_t had = static_cast<int64_t>(got.bytes.size());
    // A member refused here is not recorded, so the replay ends just before it and the reader
    // supplies it again.
    if (stop.load(std::memory_order_relaxed) || !budget_->take(had)) {
      stopped = true;
      return false;
    }
    decoded += had;
    pass_.emplace_back(index, std::move(got));
    // The run's own account stops the pass by here.
    if (decoded >= workLimit) {
      // The member that reaches the limit is already recorded. The pass counts as unfinished even
      // if that was its last member.
      stopped = true;
      return false;
    }
    return true;
  });
  passWhole_ = !stopped;
}

int64_t RecordedReader::held() const {
  int64_t bytes = 0;
  for (const One& one : ones_) bytes += static_cast<int64_t>(one.got.bytes.size());
  for (const auto& [index, got] : pass_) bytes += static_cast<int64_t>(got.bytes.size());
  return bytes;
}

void decodeAhead(AheadJob& job, const ArchiveLimits& limits, const std::shared_ptr<AheadBudget>& budget,
                 const std::atomic<bool>& stop) {
  auto source = std::make_shared<FileSource>(std::move(job.file), job.size);
  std::unique_ptr<ArchiveReader> opened = job.format->open(std::move(source), job.failure);
  if (!opened) return;
  // As the run's opening does, before the members are looked at.
  opened->containedIn(job.shownPath, job.mtime);
  // Stored in the job before decoding starts, so what was recorded stays with the job if a later
  // read throws.
  job.reader = std::make_unique<RecordedReader>(std::move(opened), budget);
  RecordedReader& reader = *job.reader;
  const std::vector<ArchiveMember>& members = reader.members();
  // Only the index is used here; the plan's reports are dropped.
  const IndexPlan plan = planIndex(members, job.shownPath, limits);
  const int64_t workLimit = archiveWorkLimit(job.size, limits);
  if (reader.streamed()) {
    // The pass the run makes when it opens the archive.
    std::vector<bool> wanted(members.size(), false);
    bool any = false;
    for (const MemberNode& node : plan.index.nodes()) {
      if (!node.directory && node.member >= 0) wanted[static_cast<size_t>(node.member)] = any = true;
    }
    // The limit is part of the match in extractAll(): if the run asks with another, the recorded
    // pass goes unused.
    if (any) reader.recordPass(wanted, static_cast<size_t>(std::min(limits.memberBytes, workLimit)), workLimit, stop);
    return;
  }
  // The head of each file member, which the listing looks at, and each
  // program whole, which the run opens.
  int64_t decoded = 0;
  for (const MemberNode& node : plan.index.nodes()) {
    if (node.directory || node.member < 0) continue;
    const size_t index = static_cast<size_t>(node.member);
    const ArchiveMember& member = members[index];
    if (member.size >= 22) {
      const size_t reach = member.size >= static_cast<int64_t>(kIsoSniffBytes) ? kIsoSniffBytes : kSniffBytes;
      reader.recordOne(index, reach, stop);
    }
    // A program can be held twice, as a head and whole; extract() tells the two apart by their
    // limits.
    if (programPath(member.path)) reader.recordOne(index, static_cast<size_t>(limits.memberBytes), stop);
    // A member the budget refused adds nothing here, and the loop goes on, as a smaller one may
    // still fit.
    decoded = reader.held();
    if (decoded >= workLimit || stop.load(std::memory_order_relaxed)) return;
  }
}

AheadPool::AheadPool(size_t threads, const ArchiveLimits& limits)
    : threads_(threads), limits_(limits), budget_(std::make_shared<AheadBudget>(limits.aheadBytes)) {}

AheadPool::~AheadPool() {
  {
    // The flag is set under the lock so that a worker cannot test its wait condition, miss the
    // change and then sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    for (const std::shared_ptr<AheadJob>& job : jobs_) job->cancelled.store(true);
  }
  queued_.notify_all();
  for (std::thread& thread : pool_) thread.join();
}

void AheadPool::add(std::shared_ptr<AheadJob> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(job);
    waiting_.push_back(std::move(job));
  }
  startThreads();
  queued_.notify_one();
}

void AheadPool::startThreads() {
  // The threads start with the first work for them.
  if (pool_.empty()) {
    // With zero threads nothing starts: runAll() then does every task itself, and take() finds its
    // job still queued and returns nothing.
    for (size_t i = 0; i < threads_; ++i) pool_.emplace_back([this] { work(); });
  }
}

// The batch points at the caller's vector, which stays valid because this returns only after the
// last task is done.
void AheadPool::runAll(const std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  auto batch = std::make_shared<Batch>();
  batch->tasks = &tasks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = batch;
  }
  startThreads();
  queued_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch->next < tasks.size()) {
    // The number is claimed under the lock and the task run without it, so no two threads get the
    // same task.
    const size_t task = batch->next++;
    lock.unlock();
    tasks[task]();
    lock.lock();
    ++batch->done;
  }
  // The loop ends when all tasks are claimed; workers may still be running theirs.
  finished_.wait(lock, [&] { return batch->done == tasks.size(); });
  batch_.reset();
}

std::shared_ptr<AheadJob> AheadPool::take(const std::string& key) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = std::find_if(jobs_.begin(), jobs_.end(),
                            [&](const std::shared_ptr<AheadJob>& job) { return job->key == key; });
  if (found == jobs_.end()) return nullptr;
  // The walk went past the jobs before it; and this one leaves the pool.
  std::vector<std::shared_ptr<AheadJob>> gone(jobs_.begin(), found + 1);
  // With A, B and C queued, taking B cancels A, returns B and leaves C. An unknown key has
  // returned above with the queue untouched.
  jobs_.erase(jobs_.begin(), found + 1);
  std::shared_ptr<AheadJob> job = gone.back();
  for (const std::shared_ptr<AheadJob>& dropped : gone) {
    dropped->cancelled.store(dropped != job, std::memory_order_relaxed);
    auto waiting = std::find(waiting_.begin(), waiting_.end(), dropped);
    if (waiting != waiting_.end()) waiting_.erase(waiting);
  }
  // The job has just left `waiting_`, so no worker will ever begin it and waiting for it would not
  // end.
  if (job->state == AheadJob::State::queued) return nullptr;
  finished_.wait(lock, [&] { return job->state == AheadJob::State::done; });
  return job;
}

size_t AheadPool::outstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void AheadPool::work() {
  for (;;) {
    std::shared_ptr<AheadJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return stopping_.load() || batchWaits() || !waiting_.empty(); });
      if (stopping_.load()) return;
      if (batchWaits()) {
        // A copy of the pointer keeps the batch alive while the lock is released.
        std::shared_ptr<Batch> batch = batch_;
        const size_t task = batch->next++;
        lock.unlock();
        (*batch->tasks)[task]();
        lock.lock();
        if (++batch->done == batch->tasks->size()) finished_.notify_all();
        continue;
      }
      job = std::move(waiting_.front());
      waiting_.pop_front();
      // Set under the same lock that removes the job from `waiting_`, so take() sees it either
      // still waiting or begun.
      job->state = AheadJob::State::running;
    }
    // The job stops when the walk goes past it or the pool stops.
    try {
      decodeAhead(*job, limits_, budget_, job->cancelled);
    } catch (...) {
      // A read of the host that failed (or memory that ran out): the run
      // opens the archive itself and meets the failure where it would.
      job->failed = true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Reached after an exception too; otherwise take() would wait forever on a failed job.
      job->state = AheadJob::State::done;
    }
    finished_.notify_all();
  }
}

}  // namespace paksniff
