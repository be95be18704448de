// A host tree that reads ahead of the run: when the files of a pass are
// expected, a small pool of threads opens them in that order, within a
// bounded window of files and bytes, and reads what the run will read of
// each. The run's open of an expected file takes the open file and its
// bytes; a read they do not hold goes to the file itself. A file whose
// reads are all held is closed by the thread that read it (the run's close
// meets that close's failure, if any), and opened again should the run read
// elsewhere after all. The same threads list the subdirectories the walk
// will enter and look at many entries of a listing side by side. Everything
// else passes to the tree below, and what the run sees is what it would
// have seen reading one file at a time: the same files, bytes, sizes and
// failures. Files it hands out are closed before the tree goes.
//
// The files of a pass go through a ring of slots, one file a slot, in the
// run's order: a thread takes the next file by one atomic step, reads it
// into the slot's buffer (kept from file to file) and marks the slot done;
// the run takes it by looking at that mark and lends the buffer to the File
// it hands out, until that File goes. Neither side takes a lock or wakes the
// other while both are busy: the run spins a while for a file before it
// sleeps, a thread spins a while for room in the window, and between passes
// up to four threads keep watch; the run's thread wakes one only when none is
// awake, and threads wake each other when more files wait than those awake
// keep up with. Whether the files come from the cache or from the device
// (by how long the threads' last reads took) decides how far the pool
// grows, whether the run reads a file itself when the thread reading it
// stalls, and whether the files of a listing read ahead are looked at with
// it for a run whose searches report them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff {

class ReadAheadTree : public HostTree {
 public:
  struct Limits {
    size_t threads = 2;
    size_t filesAhead = 64;              // read or being read, and not yet taken by the run
    size_t bytesAhead = 8 * 1024 * 1024;  // read and not yet taken
    // Whether the files come from the cache, when it is known beforehand
    // (a tree in memory); by default the threads' last reads tell.
    std::optional<bool> fromCache;
  };

  ReadAheadTree(std::unique_ptr<HostTree> base, Limits limits);
  // Stops the pool: the threads finish the read they are in and end; what
  // was read ahead and not taken is closed.
  ~ReadAheadTree() override;
  ReadAheadTree(const ReadAheadTree&) = delete;
  ReadAheadTree& operator=(const ReadAheadTree&) = delete;

  std::shared_ptr<HostDir> openRoot() override { return base_->openRoot(); }
  std::shared_ptr<HostDir> openChild(const HostDir& parent, const std::string& name) override {
    return base_->openChild(parent, name);
  }
  HostId idOf(const HostDir& dir) override { return base_->idOf(dir); }
  // A listing read ahead is taken; any other is read now.
  bool list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) override;
  std::optional<HostFacts> describe(const HostDir& dir, const std::string& name) override {
    return base_->describe(dir, name);
  }
  int64_t clusterBytes(const HostDir& dir) override { return base_->clusterBytes(dir); }
  std::string hostPath(const HostDir& dir) override { return base_->hostPath(dir); }
  std::string whyUnreadable(const HostDir& dir, const std::string& name) override {
    return base_->whyUnreadable(dir, name);
  }

  // Many names are looked at by the pool and this thread together; those a
  // thread looked at as it read the listing are taken from there.
  std::vector<std::optional<HostFacts>> describeAll(const HostDir& dir,
                                                    const std::vector<std::string>& names) override;
  std::unique_ptr<File> openFile(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath) override;
  // Subdirectories to list ahead, after those expected before.
  void expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) override;
  // Replaces what was expected before: files of an earlier pass the run did
  // not take are dropped.
  void expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                   const ReadAhead& readAhead) override;

  // The slots of files read ahead, which the Files handed out share.
  struct Ring;
  struct Pass;

 private:
  struct DescribeJob;
  struct Listing;
  // Lists the subdirectory of `listing`, as the run would (no lock held).
  void readListing(Listing& listing);
  // Moves expected listings into the window (the lock is held).
  void refillListings();
  // Whether a listing or a look waits for a thread (the lock is held).
  void noteOtherWork();
  void work(size_t index);
  // Starts threads up to `count` (the run's thread alone).
  void startThreads(size_t count);
  // A listing or looks for the pool, taken under the lock; false when there
  // was none.
  bool otherWork();
  // Looks at names of `job` until none is left; how many it looked at.
  size_t describeSome(DescribeJob& job);
  // Looks at `names` now, by the pool and this thread together.
  std::vector<std::optional<HostFacts>> describeNow(const HostDir& dir,
                                                    const std::vector<std::string>& names);
  // Takes the next file of the pass for a thread, `pass` becoming the pass
  // it belongs to; false when none may be taken now (the pass is all taken,
  // the window or the bytes held are full, or there is no pass).
  bool claim(std::shared_ptr<Pass>& pass, uint64_t& seq);
  // Files a thread may claim now.
  int64_t room() const;
  // Claims every file below `limit` no thread has claimed, for the run;
  // returns the first file the run claimed (those below were the threads').
  uint64_t claimUpTo(uint64_t limit);
  // Whether any file may be claimed before the next pass.
  bool passExhausted() const;
  // Whether thread `index` has something to do.
  bool workFor(size_t index) const;
  // Opens the file `seq` of `pass` and reads its pieces into its slot, as
  // the run would.
  void readSeq(const Pass& pass, uint64_t seq);
  // Spins, then sleeps, until there may be work for thread `index`.
  void idle(size_t index);
  // Spins at most `most` for work; whether some came.
  bool spinForWork(size_t index, std::chrono::microseconds most);
  // Wakes one thread allowed to work that sleeps, if one does; wakes thread
  // `index` if it sleeps (whether it did).
  void wakeOne();
  bool wake(size_t index);
  // For the run's thread: wakes one only when none is awake.
  void wakeIfNoneAwake();
  // More threads, after the run waited: up to the limit when the waits are
  // the device's, up to a few when they are the threads' own pace.
  void grow(bool deviceBound);
  // Waits until the file `seq` is read (a thread claimed it); false when
  // `mayGiveUp` and the thread reading it stalls.
  bool awaitSeq(uint64_t seq, bool mayGiveUp);
  // Closes what a thread opened and read of `seq`, which the run does not
  // take: now if it is read, else once it is.
  void dropSeq(uint64_t seq);
  void clearAbandoned();
  // Moves the window past the files the run has let go of.
  void advanceWindow();
  // The run's own open of a file, on its own thread.
  std::unique_ptr<File> openHere(const HostDir& dir, const std::string& name,
                                 const std::string& dosPath);

  std::unique_ptr<HostTree> base_;
  Limits limits_;
  std::shared_ptr<Ring> ring_;

  // The pass, the run's side of it (the run's thread alone).
  std::shared_ptr<Pass> pass_;
  uint64_t next_ = 0;        // the next file the run takes
  uint64_t windowBase_ = 0;  // the first file the run has not let go of
  size_t takenInPass_ = 0;   // files taken of the pass expected last
  size_t takenAhead_ = 0;    // files taken since the run last waited
  // Files dropped while a thread still read them.
  std::vector<uint64_t> abandoned_;
  // The looks made as the listing the run took last was read, and whose.
  HostId lookedDir_;
  std::unordered_map<std::string, HostFacts> looks_;

  // Listings, looks and the open pass, under the lock.
  std::mutex mutex_;
  std::shared_ptr<Pass> openPass_;  // the pass whose files threads may claim
  std::condition_variable listingDone_;  // for the run, waiting on a listing or looks
  std::shared_ptr<DescribeJob> describeJob_;  // while the run waits for one
  // Subdirectories listed ahead, in the walk's order, and those expected
  // after them; a few at a time, since a listing may be large.
  std::deque<std::shared_ptr<Listing>> listings_;
  std::deque<std::pair<std::shared_ptr<HostDir>, std::string>> pendingListings_;

  // Threads allowed to work: two at first, more when the run has to wait
  // for files (the reads are slower than the run), never more than
  // limits_.threads, and half as many when the run has long not waited.
  // Waits for files from the cache grow it only to a few, since more
  // threads then only contend in the kernel. Those beyond it sleep.
  std::atomic<uint32_t> active_{1};
  // Each thread sleeps on its own, so that a wake reaches a thread allowed
  // to work; `awake_` counts those not asleep.
  struct alignas(64) Sleeper {
    std::mutex mutex;
    std::condition_variable woken;
    std::atomic<bool> asleep{false};
  };
  std::unique_ptr<Sleeper[]> sleepers_;
  std::atomic<uint32_t> awake_{0};
  std::atomic<uint32_t> watchers_{0};  // threads keeping watch (see idle())
  std::atomic<bool> otherWork_{false};  // a listing or looks wait
  std::atomic<bool> describesAsked_{false};  // the run's searches report files in full
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
#endif
};

}  // namespace paksniff
