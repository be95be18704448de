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
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host_tree.h"

namespace paksniff {

class ReadAheadTree : public HostTree {
 public:
  struct Limits {
    size_t threads = 2;
    size_t filesAhead = 64;              // opened and not yet taken by the run
    size_t bytesAhead = 8 * 1024 * 1024;  // read and not yet taken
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

  // Many names are looked at by the pool and this thread together.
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

  // One read done ahead: `count` bytes asked at `offset`, what came back.
  struct Piece {
    int64_t offset = 0;
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;        // bytes that came
    bool reachesEnd = false;  // fewer came than were asked: the file ended there
  };

 private:
  struct Slot;
  struct DescribeJob;
  struct Listing;
  // Lists the subdirectory of `listing`, as the run would (no lock held).
  void readListing(Listing& listing);
  // Moves expected listings into the window (the lock is held).
  void refillListings();
  void work(size_t index);
  // Looks at names of `job` until none is left; how many it looked at.
  size_t describeSome(DescribeJob& job);
  // Opens the slot's file and reads its pieces, as the run would.
  void readSlot(Slot& slot);
  // More threads, after the run waited (the lock is held): up to the limit
  // when the waits are the device's, up to a few when they are the
  // threads' own pace.
  void grow(bool deviceBound);
  // Waits until a thread has read `slot` (the lock is held).
  void awaitSlot(std::unique_lock<std::mutex>& lock, Slot& slot);
  // Whether there is a slot a thread may start now (the lock is held).
  bool startable() const;
  // Wakes the threads when the window has room for a batch of files, so
  // a run that takes files one by one does not wake a thread for each.
  void wakeForRoom();
  // Takes the slots in front of `until` out of the queue, closing what
  // they opened (the lock is held).
  void dropFront(size_t until);
  // Moves expected files into the queue as far as the window reaches (the
  // lock is held), so memory does not grow with a pass's length.
  void refill();

  std::unique_ptr<HostTree> base_;
  Limits limits_;
  std::mutex mutex_;
  std::condition_variable workAvailable_;  // for the threads allowed to work
  std::condition_variable poolGrown_;      // for the others
  std::condition_variable slotDone_;
  std::shared_ptr<DescribeJob> describeJob_;  // while the run waits for one
  // Subdirectories listed ahead, in the walk's order, and those expected
  // after them; a few at a time, since a listing may be large.
  std::deque<std::shared_ptr<Listing>> listings_;
  std::deque<std::pair<std::shared_ptr<HostDir>, std::string>> pendingListings_;
  std::deque<std::shared_ptr<Slot>> queue_;  // in the order the run opens them
  std::deque<Expected> pending_;             // expected after the queue's last
  std::shared_ptr<HostDir> pendingDir_;
  std::shared_ptr<const ReadAhead> pendingPlan_;
  size_t bytesHeld_ = 0;  // of slots done and not taken
  const Slot* awaited_ = nullptr;  // the slot the run waits for, if any
  size_t inFlight_ = 0;  // slots started and not yet taken or dropped
  size_t lastTaken_ = 0;  // bytes of the slot the run took last
  size_t takenInPass_ = 0;  // files the run took of the pass expected last
  // Threads allowed to work: two at first, more when the run has to wait
  // for files (the reads are slower than the run), never more than
  // limits_.threads, and half as many when the run has long not waited.
  // Short waits (a warm cache: the threads' own pace) grow it only to a
  // few, since more threads then only contend in the kernel.
  size_t active_ = 1;
  size_t sleeping_ = 0;  // of the threads allowed to work
  size_t takenAhead_ = 0;  // files taken since the run last waited
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace paksniff
