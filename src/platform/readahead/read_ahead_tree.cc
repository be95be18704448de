#include "platform/readahead/read_ahead_tree.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace paksniff {

struct ReadAheadTree::Slot {
  std::shared_ptr<HostDir> dir;
  Expected file;
  std::shared_ptr<const ReadAhead> readAhead;
  enum class State { waiting, reading, done } state = State::waiting;
  bool abandoned = false;  // dropped while a thread was reading it
  bool leftToRun = false;  // reading ahead failed in a way the run must meet itself
  std::unique_ptr<File> opened;  // null when the open failed
  std::vector<Piece> pieces;
  size_t bytes = 0;
};

namespace {

// A wait for a file this long is a device's, not a thread's.
constexpr std::chrono::microseconds kLongWait{300};

// A file opened ahead: reads that the pieces read ahead hold are served from
// them, every other read goes to the file. A short piece ended at the end of
// the file, as a read of the file would have.
class ReadAheadFile : public File {
 public:
  ReadAheadFile(std::unique_ptr<File> file, std::vector<ReadAheadTree::Piece> pieces)
      : file_(std::move(file)), pieces_(std::move(pieces)) {}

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
    if (!file_->seek(position_)) return -1;
    int64_t delivered = file_->read(buffer, count);
    if (delivered > 0) position_ += delivered;
    return delivered;
  }

  bool seek(int64_t offset) override {
    if (offset < 0) return false;
    position_ = offset;
    return true;
  }

  int64_t size() override { return file_->size(); }
  void close() override { file_->close(); }

 private:
  std::unique_ptr<File> file_;
  std::vector<ReadAheadTree::Piece> pieces_;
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
  if (sleeping_ > 0 && drained && startable()) {
    workAvailable_.notify_all();
  }
}

void ReadAheadTree::work(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++sleeping_;
    workAvailable_.wait(lock, [&] { return stopping_ || (index < active_ && startable()); });
    --sleeping_;
    if (stopping_) return;
    std::shared_ptr<Slot> slot;
    for (const std::shared_ptr<Slot>& candidate : queue_) {
      if (candidate->state == Slot::State::waiting) {
        slot = candidate;
        break;
      }
    }
    slot->state = Slot::State::reading;
    ++inFlight_;
    lock.unlock();

    // As the run's own open and reads would do them, one file at a time.
    std::unique_ptr<File> opened;
    std::vector<Piece> pieces;
    bool leftToRun = false;
    try {
      opened = base_->openFile(*slot->dir, slot->file.name, slot->file.dosPath);
      if (opened) {
        const ReadAhead& plan = *slot->readAhead;
        int64_t size = opened->size();
        size_t head = size < 0 ? 0 : std::min(plan.headBytes, static_cast<size_t>(size));
        pieces.push_back(readPiece(*opened, 0, head));
        if (plan.plan && pieces.back().offset == 0) {
          const Piece& first = pieces.back();
          std::vector<ReadRange> ranges = plan.plan(first.data.get(), first.length, size);
          for (const ReadRange& range : ranges) {
            Piece piece = readPiece(*opened, range.offset, range.count);
            if (piece.offset >= 0) pieces.push_back(std::move(piece));
          }
        }
        std::erase_if(pieces, [](const Piece& p) { return p.offset < 0; });
      }
    } catch (...) {
      // A stop (exhausted memory, say): the run opens the file itself and
      // meets it there.
      closeQuietly(opened);
      pieces.clear();
      leftToRun = true;
    }

    lock.lock();
    if (slot->abandoned) {
      lock.unlock();
      closeQuietly(opened);
      lock.lock();
      --inFlight_;
      continue;
    }
    slot->opened = std::move(opened);
    slot->pieces = std::move(pieces);
    slot->leftToRun = leftToRun;
    for (const Piece& piece : slot->pieces) slot->bytes += piece.length;
    bytesHeld_ += slot->bytes;
    slot->state = Slot::State::done;
    if (awaited_ == slot.get()) slotDone_.notify_one();
  }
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
  awaited_ = slot.get();
  slotDone_.wait(lock, [&] { return slot->state == Slot::State::done; });
  awaited_ = nullptr;
  // A long wait once the pass is under way (its first files are always
  // awaited) means the reads are behind the run, waiting on the device:
  // more threads, as far as allowed. A short one is the threads' own pace,
  // which more of them would only slow.
  if (takenInPass_ > active_ && active_ < limits_.threads &&
      std::chrono::steady_clock::now() - waitStarted > kLongWait) {
    active_ = std::min(limits_.threads, active_ * 2);
    workAvailable_.notify_all();
  }
  queue_.pop_front();
  refill();
  bytesHeld_ -= slot->bytes;
  lastTaken_ = slot->bytes;
  --inFlight_;
  wakeForRoom();
  lock.unlock();
  if (slot->leftToRun) return base_->openFile(dir, name, dosPath);
  if (!slot->opened) return nullptr;
  return std::make_unique<ReadAheadFile>(std::move(slot->opened), std::move(slot->pieces));
}

}  // namespace paksniff
