#include "platform/readahead/read_ahead_tree.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace paksniff {

struct ReadAheadTree::Slot {
  std::shared_ptr<HostDir> dir;
  Expected file;
  std::shared_ptr<const ReadAhead> readAhead;
  enum class State { waiting, reading, done } state = State::waiting;
  std::atomic<bool> ready{false};  // done, for a run that waits without the lock
  bool abandoned = false;  // dropped while a thread was reading it
  bool leftToRun = false;  // reading ahead failed in a way the run must meet itself
  bool openFailed = false;
  std::unique_ptr<File> opened;  // null when the open failed or the thread closed it
  int64_t size = 0;
  std::exception_ptr closeFailure;  // of a close the thread made
  std::vector<Piece> pieces;
  size_t bytes = 0;
};

// Names of one directory to look at, taken one by one by whoever is free.
struct ReadAheadTree::DescribeJob {
  const HostDir* dir = nullptr;
  const std::vector<std::string>* names = nullptr;  // read only below `count`
  size_t count = 0;
  std::vector<std::optional<HostFacts>> facts;
  std::vector<char> leftToRun;  // a look that failed in a thread: the run makes it
  std::atomic<size_t> next{0};
  size_t done = 0;  // looks finished (the lock is held)

  bool open() const { return next.load(std::memory_order_relaxed) < count; }
};

// A subdirectory listed ahead: opened from its parent, known by its id once
// open, and its names.
struct ReadAheadTree::Listing {
  std::shared_ptr<HostDir> parent;
  std::string name;
  enum class State { waiting, reading, done } state = State::waiting;
  bool opened = false;  // the id is known
  HostId id;
  bool readable = false;
  std::vector<HostName> names;
  std::string failure;
};

namespace {

// Subdirectories listed ahead at most, and the names they may hold.
constexpr size_t kListingsAhead = 4;
constexpr size_t kListedNamesAhead = 200000;

// Fewer names than this are looked at by the run alone.
constexpr size_t kDescribeTogether = 16;
// A look that takes this long on average waits on the device.
constexpr std::chrono::microseconds kSlowLook{4};
// A wait for a file this long is a device's, not a thread's.
constexpr std::chrono::microseconds kLongWait{300};
// Files taken one after the other without a wait, after which the pool is
// halved: it is ahead of the run (the device was slow for a while only, or
// a long wait was a thread the scheduler put aside a moment).
constexpr size_t kAheadToShrink = 256;

// How long the run spins for a file being read before it sleeps: a read
// from the page cache ends sooner than a sleep and a wake-up take.
constexpr std::chrono::microseconds kSpin{50};
// What short waits grow the pool to.
constexpr size_t kThreadsForShortWaits = 4;

// A file opened ahead: reads that the pieces read ahead hold are served from
// them, every other read goes to the file. A short piece ended at the end of
// the file, as a read of the file would have. When the thread closed the
// file, a read the pieces miss opens it again.
class ReadAheadFile : public File {
 public:
  struct Reopen {
    HostTree* tree;
    std::shared_ptr<HostDir> dir;
    std::string name;
    std::string dosPath;
  };

  ReadAheadFile(std::unique_ptr<File> file, int64_t size, std::vector<ReadAheadTree::Piece> pieces,
                std::exception_ptr closeFailure, Reopen reopen)
      : file_(std::move(file)),
        size_(size),
        pieces_(std::move(pieces)),
        closeFailure_(std::move(closeFailure)),
        reopen_(std::move(reopen)) {}

  int64_t read(void* buffer, size_t count) override {
    for (const ReadAheadTree::Piece& piece : pieces_) {
      if (position_ < piece.offset) continue;
      uint64_t skip = static_cast<uint64_t>(position_ - piece.offset);
      size_t length = piece.length;
      size_t served;
      if (skip <= length && count <= length - skip) {
        served = count;
      } else if (piece.reachesEnd && skip <= length) {
        served = length - static_cast<size_t>(skip);
      } else {
        continue;
      }
      if (served > 0) std::memcpy(buffer, piece.data.get() + skip, served);
      position_ += static_cast<int64_t>(served);
      return static_cast<int64_t>(served);
    }
    if (!file_ && reopen_.tree) {
      file_ = reopen_.tree->openFile(*reopen_.dir, reopen_.name, reopen_.dosPath);
      reopen_.tree = nullptr;
    }
    if (!file_ || !file_->seek(position_)) return -1;
    int64_t delivered = file_->read(buffer, count);
    if (delivered > 0) position_ += delivered;
    return delivered;
  }

  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    position_ = offset;
    return true;
  }

  int64_t size() override { return size_; }

  void close() override {
    if (file_) file_->close();
    if (closeFailure_) std::rethrow_exception(std::exchange(closeFailure_, nullptr));
  }

 private:
  std::unique_ptr<File> file_;
  int64_t size_;
  std::vector<ReadAheadTree::Piece> pieces_;
  std::exception_ptr closeFailure_;
  Reopen reopen_;
  int64_t position_ = 0;
};

// `count` bytes at `offset` of `file`, as one piece.
ReadAheadTree::Piece readPiece(File& file, int64_t offset, size_t count) {
  ReadAheadTree::Piece piece;
  piece.offset = offset;
  piece.data = std::make_unique_for_overwrite<uint8_t[]>(count > 0 ? count : 1);
  int64_t delivered = file.seek(offset) ? file.read(piece.data.get(), count) : -1;
  if (delivered < 0) {
    // A failed read is left to the run, which makes it again itself.
    piece.data.reset();
    piece.offset = -1;
    return piece;
  }
  piece.length = static_cast<size_t>(delivered);
  piece.reachesEnd = piece.length < count;
  return piece;
}

// Closes a file no one will take; a failure has no one to report to.
void closeQuietly(std::unique_ptr<File>& file) {
  if (!file) return;
  try {
    file->close();
  } catch (...) {
  }
  file.reset();
}

}  // namespace

ReadAheadTree::ReadAheadTree(std::unique_ptr<HostTree> base, Limits limits)
    : base_(std::move(base)), limits_(limits) {
  active_ = std::min<size_t>(limits_.threads, 2);
  for (size_t i = 0; i < limits_.threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

ReadAheadTree::~ReadAheadTree() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  poolGrown_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  for (std::shared_ptr<Slot>& slot : queue_) closeQuietly(slot->opened);
}

bool ReadAheadTree::startable() const {
  if (inFlight_ >= limits_.filesAhead || bytesHeld_ >= limits_.bytesAhead) return false;
  size_t reach = std::min(queue_.size(), limits_.filesAhead);
  for (size_t i = 0; i < reach; ++i) {
    if (queue_[i]->state == Slot::State::waiting) return true;
  }
  return false;
}

void ReadAheadTree::wakeForRoom() {
  // The threads fill the window before they sleep, so they are woken once
  // each time it has drained to half, not for every file the run takes.
  bool drained = inFlight_ == limits_.filesAhead / 2 ||
                 (bytesHeld_ <= limits_.bytesAhead / 2 && bytesHeld_ + lastTaken_ > limits_.bytesAhead / 2);
  // One is woken; each thread that takes a file wakes the next.
  if (sleeping_ > 0 && drained && startable()) workAvailable_.notify_one();
}

void ReadAheadTree::work(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (index >= active_) {
      poolGrown_.wait(lock, [&] { return stopping_ || index < active_; });
    }
    ++sleeping_;
    auto listingWaiting = [&]() -> std::shared_ptr<Listing> {
      for (const std::shared_ptr<Listing>& listing : listings_) {
        if (listing->state == Listing::State::waiting) return listing;
      }
      return nullptr;
    };
    workAvailable_.wait(lock, [&] {
      return stopping_ || (describeJob_ && describeJob_->open()) || listingWaiting() ||
             startable();
    });
    --sleeping_;
    if (stopping_) return;
    if (describeJob_ && describeJob_->open()) {
      std::shared_ptr<DescribeJob> job = describeJob_;
      if (sleeping_ > 0) workAvailable_.notify_one();
      lock.unlock();
      size_t looked = describeSome(*job);
      lock.lock();
      job->done += looked;
      if (job->done == job->count) slotDone_.notify_all();
      continue;
    }
    if (std::shared_ptr<Listing> listing = listingWaiting()) {
      listing->state = Listing::State::reading;
      if (sleeping_ > 0) workAvailable_.notify_one();
      lock.unlock();
      readListing(*listing);
      lock.lock();
      listing->state = Listing::State::done;
      slotDone_.notify_all();
      continue;
    }
    // Woken for looks that the run has taken meanwhile (it takes them
    // without the lock), or for a slot another thread took.
    if (!startable()) continue;
    std::shared_ptr<Slot> slot;
    for (const std::shared_ptr<Slot>& candidate : queue_) {
      if (candidate->state == Slot::State::waiting) {
        slot = candidate;
        break;
      }
    }
    if (!slot) continue;
    slot->state = Slot::State::reading;
    ++inFlight_;
    if (sleeping_ > 0 && startable()) workAvailable_.notify_one();
    lock.unlock();

    readSlot(*slot);

    lock.lock();
    if (slot->abandoned) {
      lock.unlock();
      closeQuietly(slot->opened);
      slot->pieces.clear();
      lock.lock();
      --inFlight_;
      continue;
    }
    for (const Piece& piece : slot->pieces) slot->bytes += piece.length;
    bytesHeld_ += slot->bytes;
    slot->state = Slot::State::done;
    slot->ready.store(true, std::memory_order_release);
    if (awaited_ == slot.get()) slotDone_.notify_one();
  }
}

void ReadAheadTree::readSlot(Slot& slot) {
  // As the run's own open and reads would do them, one file at a time.
  try {
    slot.opened = base_->openFile(*slot.dir, slot.file.name, slot.file.dosPath);
    if (!slot.opened) {
      slot.openFailed = true;
      return;
    }
    const ReadAhead& plan = *slot.readAhead;
    slot.size = slot.opened->size();
    size_t head = slot.size < 0 ? 0 : plan.headBytes;
    slot.pieces.push_back(readPiece(*slot.opened, 0, head));
    bool whole = slot.pieces.back().offset == 0;
    if (plan.plan && whole) {
      const Piece& first = slot.pieces.back();
      ReadPlan more = plan.plan(first.data.get(), first.length, slot.size);
      whole = !more.mayReadMore;
      for (const ReadRange& range : more.ranges) {
        Piece piece = readPiece(*slot.opened, range.offset, range.count);
        if (piece.offset >= 0) {
          slot.pieces.push_back(std::move(piece));
        } else {
          whole = false;
        }
      }
    }
    std::erase_if(slot.pieces, [](const Piece& p) { return p.offset < 0; });
    // Bytes past the size the open found: the file grows, and the run
    // reads on as far as it goes.
    for (const Piece& piece : slot.pieces) {
      if (piece.offset + static_cast<int64_t>(piece.length) > slot.size) whole = false;
    }
    if (whole) {
      // The pieces hold every read the run will make: the file is closed
      // here, and a failure of the close is the run's to meet at its close.
      try {
        slot.opened->close();
      } catch (...) {
        slot.closeFailure = std::current_exception();
      }
      slot.opened.reset();
    }
  } catch (...) {
    // A stop (exhausted memory, say): the run opens the file itself and
    // meets it there.
    closeQuietly(slot.opened);
    slot.pieces.clear();
    slot.closeFailure = nullptr;
    slot.leftToRun = true;
  }
}

size_t ReadAheadTree::describeSome(DescribeJob& job) {
  size_t looked = 0;
  for (;;) {
    size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.count) return looked;
    try {
      job.facts[i] = base_->describe(*job.dir, (*job.names)[i]);
    } catch (...) {
      job.leftToRun[i] = 1;
    }
    ++looked;
  }
}

std::vector<std::optional<HostFacts>> ReadAheadTree::describeAll(
    const HostDir& dir, const std::vector<std::string>& names) {
  if (names.size() < kDescribeTogether) return HostTree::describeAll(dir, names);
  auto job = std::make_shared<DescribeJob>();
  job->dir = &dir;
  job->names = &names;
  job->count = names.size();
  job->facts.resize(names.size());
  job->leftToRun.resize(names.size());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    describeJob_ = job;
  }
  workAvailable_.notify_one();
  size_t own = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < names.size();) {
    try {
      job->facts[i] = base_->describe(dir, names[i]);
    } catch (...) {
      // Made again below, once no thread looks at these names any more.
      job->leftToRun[i] = 1;
    }
    ++own;
  }
  // This thread's own looks tell whether they wait on the device.
  const auto took = std::chrono::steady_clock::now() - started;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    job->done += own;
    slotDone_.wait(lock, [&] { return job->done == names.size(); });
    describeJob_.reset();
    if (own >= kDescribeTogether / 2 && took > kSlowLook * static_cast<int64_t>(own)) grow(true);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (job->leftToRun[i]) job->facts[i] = base_->describe(dir, names[i]);
  }
  return std::move(job->facts);
}

void ReadAheadTree::readListing(Listing& listing) {
  try {
    std::shared_ptr<HostDir> dir = base_->openChild(*listing.parent, listing.name);
    if (!dir) return;
    HostId id = base_->idOf(*dir);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listing.id = id;
      listing.opened = true;
    }
    listing.readable = base_->list(*dir, listing.names, listing.failure);
  } catch (...) {
    // The run lists it itself, and meets the failure there.
    std::lock_guard<std::mutex> lock(mutex_);
    listing.opened = false;
    listing.names.clear();
  }
}

void ReadAheadTree::refillListings() {
  size_t held = 0;
  // A listing a thread is still reading grows without the lock: its names
  // count once it is done.
  for (const std::shared_ptr<Listing>& listing : listings_) {
    if (listing->state == Listing::State::done) held += listing->names.size();
  }
  while (listings_.size() < kListingsAhead && held < kListedNamesAhead &&
         !pendingListings_.empty()) {
    auto listing = std::make_shared<Listing>();
    listing->parent = std::move(pendingListings_.front().first);
    listing->name = std::move(pendingListings_.front().second);
    pendingListings_.pop_front();
    listings_.push_back(std::move(listing));
  }
}

void ReadAheadTree::expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& name : names) pendingListings_.emplace_back(dir, std::move(name));
    refillListings();
  }
  workAvailable_.notify_one();
}

bool ReadAheadTree::list(const HostDir& dir, std::vector<HostName>& names, std::string& failure) {
  const HostId id = base_->idOf(dir);
  std::unique_lock<std::mutex> lock(mutex_);
  size_t found = 0;
  while (found < listings_.size() && !(listings_[found]->opened && listings_[found]->id == id)) {
    ++found;
  }
  if (found == listings_.size()) {
    lock.unlock();
    return base_->list(dir, names, failure);
  }
  std::shared_ptr<Listing> listing = listings_[found];
  slotDone_.wait(lock, [&] { return listing->state == Listing::State::done; });
  // The walk goes in the order it expected: what it passed by it has left
  // (a thread still listing one of those keeps it until it is done).
  listings_.erase(listings_.begin(), listings_.begin() + static_cast<std::ptrdiff_t>(found) + 1);
  refillListings();
  const bool taken = listing->opened;
  lock.unlock();
  workAvailable_.notify_one();
  if (!taken) return base_->list(dir, names, failure);
  names = std::move(listing->names);
  failure = std::move(listing->failure);
  return listing->readable;
}

void ReadAheadTree::grow(bool deviceBound) {
  size_t most = deviceBound ? limits_.threads : std::min(limits_.threads, kThreadsForShortWaits);
  size_t grown = std::min(most, active_ * 2);
  if (grown > active_) {
    active_ = grown;
    poolGrown_.notify_all();
  }
}

void ReadAheadTree::awaitSlot(std::unique_lock<std::mutex>& lock, Slot& slot) {
  if (slot.state == Slot::State::done) return;
  lock.unlock();
  const auto spinUntil = std::chrono::steady_clock::now() + kSpin;
  while (!slot.ready.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil) {
  }
  lock.lock();
  awaited_ = &slot;
  slotDone_.wait(lock, [&] { return slot.state == Slot::State::done; });
  awaited_ = nullptr;
}

void ReadAheadTree::dropFront(size_t until) {
  if (until >= queue_.size()) pending_.clear();
  for (size_t i = 0; i < until && !queue_.empty(); ++i) {
    std::shared_ptr<Slot> slot = std::move(queue_.front());
    queue_.pop_front();
    if (slot->state == Slot::State::reading) {
      slot->abandoned = true;  // the thread counts it off when it is done
    } else if (slot->state == Slot::State::done) {
      bytesHeld_ -= slot->bytes;
      --inFlight_;
      closeQuietly(slot->opened);
    }
  }
}

void ReadAheadTree::refill() {
  while (queue_.size() < limits_.filesAhead && !pending_.empty()) {
    auto slot = std::make_shared<Slot>();
    slot->dir = pendingDir_;
    slot->file = std::move(pending_.front());
    slot->readAhead = pendingPlan_;
    pending_.pop_front();
    queue_.push_back(std::move(slot));
  }
}

void ReadAheadTree::expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                                const ReadAhead& readAhead) {
  auto shared = std::make_shared<const ReadAhead>(readAhead);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropFront(queue_.size());
    takenInPass_ = 0;
    pending_.assign(std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    pendingDir_ = std::move(dir);
    pendingPlan_ = std::move(shared);
    refill();
  }
  // A new pass: every thread allowed to work starts at once.
  workAvailable_.notify_all();
}

std::unique_ptr<File> ReadAheadTree::openFile(const HostDir& dir, const std::string& name,
                                              const std::string& dosPath) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t reach = std::min(queue_.size(), limits_.filesAhead);
  size_t found = reach;
  for (size_t i = 0; i < reach; ++i) {
    if (queue_[i]->dir.get() == &dir && queue_[i]->file.name == name) {
      found = i;
      break;
    }
  }
  if (found == reach) {
    lock.unlock();
    return base_->openFile(dir, name, dosPath);
  }
  dropFront(found);
  ++takenInPass_;
  std::shared_ptr<Slot> slot = queue_.front();
  const auto waitStarted = std::chrono::steady_clock::now();
  // Not started yet: this thread opens it, as it would have anyway.
  if (slot->state == Slot::State::waiting) {
    queue_.pop_front();
    refill();
    lock.unlock();
    return base_->openFile(dir, name, dosPath);
  }
  const bool waited = slot->state != Slot::State::done;
  awaitSlot(lock, *slot);
  // A wait once the pass is under way (its first files are always awaited)
  // means the reads are behind the run: more threads. A long one is a
  // device's, and the pool may grow to its limit; a short one is the
  // threads' own pace, which a few more threads keep up with. A pool far
  // ahead of the run is made smaller.
  if (waited && takenInPass_ > active_) {
    grow(std::chrono::steady_clock::now() - waitStarted > kLongWait);
    takenAhead_ = 0;
  } else if (!waited && ++takenAhead_ == kAheadToShrink) {
    takenAhead_ = 0;
    active_ = std::max(std::min<size_t>(limits_.threads, 2), active_ / 2);
  }
  queue_.pop_front();
  refill();
  bytesHeld_ -= slot->bytes;
  lastTaken_ = slot->bytes;
  --inFlight_;
  wakeForRoom();
  lock.unlock();
  if (slot->leftToRun) return base_->openFile(dir, name, dosPath);
  if (slot->openFailed) return nullptr;
  ReadAheadFile::Reopen reopen{nullptr, nullptr, {}, {}};
  if (!slot->opened) reopen = {base_.get(), slot->dir, name, dosPath};
  return std::make_unique<ReadAheadFile>(std::move(slot->opened), slot->size,
                                         std::move(slot->pieces), std::move(slot->closeFailure),
                                         std::move(reopen));
}

}  // namespace paksniff
