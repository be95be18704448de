#include "platform/readahead/read_ahead_tree.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#ifdef PAKSNIFF_READAHEAD_COUNTERS
#include <cstdio>
#include <cstdlib>
#endif

namespace paksniff {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// Subdirectories listed ahead at most, and the names they may hold.
constexpr size_t kListingsAhead = 4;
constexpr size_t kListedNamesAhead = 200000;

// Fewer names than this are looked at by the run alone.
constexpr size_t kDescribeTogether = 16;
// A look that takes this long on average waits on the device: one from the
// cache takes a microsecond or two, a few more when threads contend.
constexpr microseconds kSlowLook{10};
// A wait for a file this long is a device's, not a thread's.
constexpr microseconds kLongWait{300};
// Files taken one after the other without a wait, after which the pool is
// halved: it is ahead of the run (the device was slow for a while only).
constexpr size_t kAheadToShrink = 256;
// What waits for files read from the cache grow the pool to: more threads
// then only contend in the kernel (one table of descriptors, one directory).
constexpr size_t kThreadsForCachedReads = 4;

// While the quickest of the threads' last few reads of a file took less
// than kQuickRead, the files come from the cache: a read from the device
// takes tens of microseconds at least, one from the cache a few even when
// the threads contend or the scheduler delays one of them.
constexpr microseconds kQuickRead{15};
constexpr size_t kRecentReads = 8;
// How long the run spins for a file being read before it sleeps: a read
// from the page cache ends sooner than a sleep and a wake-up take.
constexpr microseconds kSpin{50};
// A file from the cache still not read after this long is a thread's stall
// (the scheduler put it aside): the run opens and reads the file itself,
// and what the thread read is dropped once it is done.
constexpr microseconds kStall{25};
// A thread with nothing to do keeps watch, spinning, for this long before
// it sleeps, unless kWatchers others keep watch: the run takes a file from
// the page cache every few microseconds and a new pass follows the last one
// within a few hundred, while waking a sleeping thread costs the waker as
// much as reading a file or two (15 to 20 microseconds on a virtual machine,
// where the wake reaches another processor through the hypervisor). The
// watch takes room in the window as it comes and a new pass as it begins,
// and wakes the others when more files wait than it keeps up with; so the
// run's thread wakes a thread only when none watches.
constexpr microseconds kWatch{300};
// Threads keeping watch at most: as many as read from the cache, so that a
// new pass has them all at once and none wakes another (two watching, the
// other two slept and were woken about twice a pass: the 10k tree warm ran
// 10 % longer).
constexpr uint32_t kWatchers = 4;
// Any thread with nothing to do spins this long first, while the pass has
// files left: the run makes room every few microseconds.
constexpr microseconds kIdleSpin{30};

// A buffer larger than this is given back before its slot reads the next
// file, so that large reads (digests) do not stay held by every slot.
constexpr size_t kKeptBuffer = 256 * 1024;

// The claim word: the number of the next file to claim (files are numbered
// on from pass to pass), the generation of the pass it belongs to, and a
// mark that claims are closed (between passes). A claim succeeds only in
// the generation it was looked at in.
constexpr int kGenerationShift = 40;
constexpr uint64_t kSeqMask = (uint64_t{1} << kGenerationShift) - 1;
constexpr uint64_t kGenerationMask = (uint64_t{1} << 23) - 1;
constexpr uint64_t kClaimsClosed = uint64_t{1} << 63;
constexpr uint64_t kNoFile = ~uint64_t{0};

uint64_t seqOf(uint64_t word) { return word & kSeqMask; }
uint64_t generationOf(uint64_t word) { return (word >> kGenerationShift) & kGenerationMask; }

#ifdef PAKSNIFF_READAHEAD_COUNTERS
// A measuring build's (-DPAKSNIFF_READAHEAD_COUNTERS) account of where the
// handoff spends its time, written to standard error at the end; its
// timings can be changed by PAKSNIFF_RA_SPIN, _STALL, _QUICK, _IDLE and
// _WATCH (microseconds), and _WATCHERS, _CACHED (threads for reads from the
// cache) and _LOOKS=0 (no looks read ahead).
struct Counters {
  std::atomic<uint64_t> passes{0}, taken{0}, takenReady{0}, takenSpun{0}, takenSlept{0},
      openedByRun{0}, stalls{0}, dropped{0}, waitNs{0}, waitsEarly{0}, waitEarlyNs{0}, runWakes{0},
      threadWakes{0}, wakesOfRun{0}, read{0}, readNs{0}, sleeps{0}, spinNs{0}, grows{0},
      growsDevice{0}, shrinks{0}, mostActive{0}, lifeNs{0}, runWakeNs{0}, awakeSum{0},
      activeSum{0}, samples{0}, ownIoNs{0}, ownFiles{0};
  ~Counters() {
    auto ms = [](const std::atomic<uint64_t>& ns) { return static_cast<double>(ns.load()) / 1e6; };
    auto n = [](const std::atomic<uint64_t>& v) { return static_cast<unsigned long>(v.load()); };
    std::fprintf(stderr,
                 "read-ahead: passes %lu; taken %lu: ready %lu, after a spin %lu, after a sleep %lu; "
                 "opened by the run %lu, of them after a stall %lu; dropped %lu\n"
                 "read-ahead: the run waited %.3f ms, %.3f ms of it in %lu waits among a pass's first "
                 "8 files\n"
                 "read-ahead: wakes by the run %lu, by threads %lu, of the run %lu; threads read %lu "
                 "files in %.3f ms, spun for room %.3f ms, slept %lu times\n"
                 "read-ahead: grown %lu times (%lu for the device), shrunk %lu, at most %lu threads\n"
                 "read-ahead: the tree lived %.3f ms: the run's thread worked %.3f ms "
                 "(%.3f ms of it waking threads)\n"
                 "read-ahead: threads awake at a take %.2f on average, allowed %.2f\n"
                 "read-ahead: the run opened, read and closed %lu files itself in %.3f ms; "
                 "its own work apart from files: %.3f ms\n",
                 n(passes), n(taken), n(takenReady), n(takenSpun), n(takenSlept), n(openedByRun),
                 n(stalls), n(dropped), ms(waitNs), ms(waitEarlyNs), n(waitsEarly), n(runWakes),
                 n(threadWakes), n(wakesOfRun), n(read), ms(readNs), ms(spinNs), n(sleeps), n(grows),
                 n(growsDevice), n(shrinks), n(mostActive), ms(lifeNs), ms(lifeNs) - ms(waitNs),
                 ms(runWakeNs),
                 static_cast<double>(awakeSum) / static_cast<double>(samples ? samples.load() : 1),
                 static_cast<double>(activeSum) / static_cast<double>(samples ? samples.load() : 1),
                 n(ownFiles), ms(ownIoNs), ms(lifeNs) - ms(waitNs) - ms(ownIoNs));
  }
};
Counters counters;
thread_local bool inPool = false;
#define COUNT(name, n) counters.name.fetch_add(n, std::memory_order_relaxed)
microseconds tuned(const char* name, microseconds fallback) {
  const char* value = std::getenv(name);
  return value ? microseconds(std::atoll(value)) : fallback;
}
const microseconds tSpin = tuned("PAKSNIFF_RA_SPIN", kSpin);
const microseconds tStall = tuned("PAKSNIFF_RA_STALL", kStall);
const microseconds tQuickRead = tuned("PAKSNIFF_RA_QUICK", kQuickRead);
const microseconds tIdleSpin = tuned("PAKSNIFF_RA_IDLE", kIdleSpin);
const microseconds tWatch = tuned("PAKSNIFF_RA_WATCH", kWatch);
const size_t tThreadsForCachedReads =
    static_cast<size_t>(tuned("PAKSNIFF_RA_CACHED", microseconds(kThreadsForCachedReads)).count());
const bool tLooksAhead = tuned("PAKSNIFF_RA_LOOKS", microseconds(1)).count() != 0;
const uint32_t tWatchers =
    static_cast<uint32_t>(tuned("PAKSNIFF_RA_WATCHERS", microseconds(kWatchers)).count());
#define TUNED(name) t##name
#else
#define COUNT(name, n) (void)0
#define TUNED(name) k##name
constexpr bool kLooksAhead = true;
#endif

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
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

// One read done ahead: `count` bytes asked at `offset`, what came back, at
// `at` in the slot's buffer.
struct Piece {
  int64_t offset = 0;
  size_t at = 0;
  size_t length = 0;        // bytes that came
  bool reachesEnd = false;  // fewer came than were asked: the file ended there
  int8_t look = -1;         // what the plan's look said of its bytes (-1: none was taken)
};

// One file read ahead. The thread that claimed the file fills everything
// but the marks, then sets `ready` to the file's number; the run reads the
// rest only after it has seen that.
struct alignas(64) Slot {
  std::atomic<uint64_t> ready{kNoFile};
  // Taken by the run, its buffer lent to the File handed out until that
  // File goes; or dropped while still being read. The window does not pass
  // a slot so marked.
  std::atomic<bool> held{false};
  bool leftToRun = false;  // reading ahead failed in a way the run must meet itself
  bool openFailed = false;
  std::unique_ptr<File> opened;  // null when the open failed or the thread closed it
  int64_t size = 0;
  std::exception_ptr closeFailure;  // of a close the thread made
  std::vector<Piece> pieces;
  size_t bytes = 0;
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
};

// Where in the slot's buffer the pieces read hold what a read of `count`
// bytes at `offset` delivers, as the File handed out serves it (the first
// piece that answers): that piece, the bytes skipped in it, and how many
// bytes are delivered.
struct Held {
  const Piece* piece = nullptr;
  size_t skip = 0;
  size_t length = 0;
  size_t at() const { return piece->at + skip; }
};
std::optional<Held> heldIn(const Slot& slot, int64_t offset, size_t count) {
  for (const Piece& piece : slot.pieces) {
    if (offset < piece.offset) continue;
    uint64_t skip = static_cast<uint64_t>(offset - piece.offset);
    if (skip > piece.length) continue;
    const size_t rest = piece.length - static_cast<size_t>(skip);
    if (count <= rest) return Held{&piece, static_cast<size_t>(skip), count};
    if (piece.reachesEnd) return Held{&piece, static_cast<size_t>(skip), rest};
  }
  return std::nullopt;
}

}  // namespace

struct ReadAheadTree::Ring {
  Ring(size_t size, std::optional<bool> known) : slots(size), sourceKnown(known.has_value()) {
    // None read yet: as if from the cache, until a few have been (a cold
    // start waits a few files longer before the pool grows to its limit).
    for (std::atomic<int64_t>& took : recentReads) took.store(0);
    if (known) cached.store(*known);
  }
  Slot& at(uint64_t seq) { return slots[seq % slots.size()]; }

  // Whether the files come from the cache, by the threads' last few reads.
  bool fromCache() const { return cached.load(std::memory_order_relaxed); }
  // A thread's read of a file took `took`: the mark is set anew (written
  // only when it changes, so the run's looks at it stay in its cache).
  void noteRead(int64_t took) {
    if (sourceKnown) return;
    recentReads[recentNext.fetch_add(1, std::memory_order_relaxed) % kRecentReads].store(
        took, std::memory_order_relaxed);
    int64_t quickest = recentReads[0].load(std::memory_order_relaxed);
    for (size_t i = 1; i < kRecentReads; ++i) {
      quickest = std::min(quickest, recentReads[i].load(std::memory_order_relaxed));
    }
    const bool quick = quickest < nanoseconds(TUNED(QuickRead)).count();
    if (cached.load(std::memory_order_relaxed) != quick) cached.store(quick, std::memory_order_relaxed);
  }
  // Bytes of files read and not taken: what the threads read, less what
  // the run took or dropped (each side adds to its own count only).
  // The run takes only what was read: its count is looked at first, and
  // the other is at least as high then.
  size_t bytesHeld() const {
    const size_t taken = bytesTaken.load(std::memory_order_acquire);
    return bytesRead.load(std::memory_order_relaxed) - taken;
  }
  void noteTaken(size_t bytes) {
    bytesTaken.store(bytesTaken.load(std::memory_order_relaxed) + bytes);
  }

  std::vector<Slot> slots;
  alignas(64) std::atomic<uint64_t> claim{kClaimsClosed};
  // The end of the pass (for a look whether to spin; a claim checks its own
  // pass), and the first file the run has not let go of: threads claim
  // below it plus the window.
  alignas(64) std::atomic<uint64_t> end{0};
  std::atomic<uint64_t> windowBase{0};
  alignas(64) std::atomic<size_t> bytesRead{0};  // by the threads
  alignas(64) std::atomic<size_t> bytesTaken{0};  // by the run (its thread alone writes it)
  // The file the run sleeps for, and the word it sleeps on.
  alignas(64) std::atomic<uint64_t> runWaiting{kNoFile};
  std::mutex runMutex;
  std::condition_variable runWoken;
  // How long the threads' last reads of a file took, in nanoseconds.
  alignas(64) std::atomic<int64_t> recentReads[kRecentReads];
  std::atomic<uint32_t> recentNext{0};
  alignas(64) std::atomic<bool> cached{true};
  const bool sourceKnown;  // `cached` was given, not judged
};

struct ReadAheadTree::Pass {
  std::shared_ptr<Ring> ring;  // outlives the tree while a File holds it
  std::shared_ptr<HostDir> dir;
  std::vector<Expected> files;
  ReadAhead readAhead;
  uint64_t base = 0;  // the number of its first file
  uint64_t end = 0;
  uint64_t generation = 0;
  HostTree* tree = nullptr;  // the tree below, for a File opened again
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
  // Its regular files looked at as it was read, for a run whose searches
  // report them (as far as the looks were quick).
  std::unordered_map<std::string, HostFacts> looks;
};

namespace {

// A file opened ahead: reads that the pieces read ahead hold are served from
// them, every other read goes to the file. A short piece ended at the end of
// the file, as a read of the file would have. When the thread closed the
// file, a read the pieces miss opens it again. The pieces stay in the slot's
// buffer, lent until this File goes.
class ReadAheadFile : public File {
 public:
  ReadAheadFile(std::shared_ptr<ReadAheadTree::Pass> pass, Slot& slot, size_t index)
      : pass_(std::move(pass)),
        slot_(slot),
        index_(index),
        file_(std::move(slot.opened)),
        closeFailure_(std::move(slot.closeFailure)),
        reopen_(!file_) {}
  ~ReadAheadFile() override { slot_.held.store(false, std::memory_order_release); }
  ReadAheadFile(const ReadAheadFile&) = delete;
  ReadAheadFile& operator=(const ReadAheadFile&) = delete;

  int64_t read(void* buffer, size_t count) override {
    if (std::optional<Lent> lent = lend(count)) {
      if (lent->length > 0) std::memcpy(buffer, lent->data, lent->length);
      return static_cast<int64_t>(lent->length);
    }
    if (!file_ && reopen_) {
      const HostTree::Expected& expected = pass_->files[index_];
      file_ = pass_->tree->openFile(*pass_->dir, expected.name, expected.dosPath);
      reopen_ = false;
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

  // The slot's buffer stays as it is while this File holds the slot.
  std::optional<Lent> lend(size_t count) override {
    std::optional<Held> held = heldIn(slot_, position_, count);
    if (!held) return std::nullopt;
    position_ += static_cast<int64_t>(held->length);
    Lent lent{slot_.buffer.get() + held->at(), held->length, std::nullopt};
    const Piece& piece = *held->piece;
    if (piece.look >= 0 && held->skip == 0 && held->length == piece.length) {
      lent.look = piece.look == 1;
    }
    return lent;
  }

  int64_t size() override { return slot_.size; }

  void close() override {
    if (file_) file_->close();
    if (closeFailure_) std::rethrow_exception(std::exchange(closeFailure_, nullptr));
  }

 private:
  std::shared_ptr<ReadAheadTree::Pass> pass_;
  Slot& slot_;
  size_t index_;
  std::unique_ptr<File> file_;
  std::exception_ptr closeFailure_;
  bool reopen_;
  int64_t position_ = 0;
};

#ifdef PAKSNIFF_READAHEAD_COUNTERS
// A file the run opened itself, its open, reads and close timed.
class TimedFile : public File {
 public:
  explicit TimedFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
  int64_t read(void* buffer, size_t count) override {
    const auto started = Clock::now();
    int64_t n = file_->read(buffer, count);
    COUNT(ownIoNs, static_cast<uint64_t>((Clock::now() - started).count()));
    return n;
  }
  bool seek(int64_t offset) override { return file_->seek(offset); }
  std::optional<Lent> lend(size_t count) override { return file_->lend(count); }
  int64_t size() override { return file_->size(); }
  void close() override {
    const auto started = Clock::now();
    file_->close();
    COUNT(ownIoNs, static_cast<uint64_t>((Clock::now() - started).count()));
  }
  MemberState memberState() const override { return file_->memberState(); }

 private:
  std::unique_ptr<File> file_;
};
#endif

// Room for `count` more bytes after the first `used` of the slot's buffer,
// which are kept.
void reserve(Slot& slot, size_t used, size_t count) {
  if (slot.capacity - used >= count) return;
  size_t capacity = std::max(used + count, std::min<size_t>(2 * slot.capacity, kKeptBuffer));
  auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (used > 0) std::memcpy(grown.get(), slot.buffer.get(), used);
  slot.buffer = std::move(grown);
  slot.capacity = capacity;
}

// `count` bytes at `offset` of `file` into the slot's buffer after `used`
// bytes; false when the read failed (the run then makes it again itself).
bool readPiece(Slot& slot, File& file, int64_t offset, size_t count, size_t& used) {
  reserve(slot, used, std::max<size_t>(count, 1));
  int64_t delivered = file.seek(offset) ? file.read(slot.buffer.get() + used, count) : -1;
  if (delivered < 0) return false;
  Piece piece;
  piece.offset = offset;
  piece.at = used;
  piece.length = static_cast<size_t>(delivered);
  piece.reachesEnd = piece.length < count;
  slot.pieces.push_back(piece);
  used += piece.length;
  return true;
}

// Closes what a thread opened of a file the run does not take.
void clearSlot(ReadAheadTree::Ring& ring, Slot& slot) {
  closeQuietly(slot.opened);
  slot.closeFailure = nullptr;
  ring.noteTaken(slot.bytes);
  slot.bytes = 0;
}

}  // namespace

ReadAheadTree::ReadAheadTree(std::unique_ptr<HostTree> base, Limits limits)
    : base_(std::move(base)), limits_(limits) {
  limits_.threads = std::max<size_t>(limits_.threads, 1);
  limits_.filesAhead = std::max<size_t>(limits_.filesAhead, 1);
  ring_ = std::make_shared<Ring>(limits_.filesAhead, limits_.fromCache);
  active_.store(static_cast<uint32_t>(std::min<size_t>(limits_.threads, 2)));
  sleepers_ = std::make_unique<Sleeper[]>(limits_.threads);
}

void ReadAheadTree::startThreads(size_t count) {
  // Threads start when there is work for them, as many as are allowed to
  // work: a run of one file starts none.
  count = std::min(count, limits_.threads);
  while (threads_.size() < count) {
    const size_t index = threads_.size();
    awake_.fetch_add(1);
    threads_.emplace_back([this, index] { work(index); });
  }
}

ReadAheadTree::~ReadAheadTree() {
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  COUNT(lifeNs, static_cast<uint64_t>((Clock::now() - born_).count()));
#endif
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  for (size_t i = 0; i < threads_.size(); ++i) wake(i);
  for (std::thread& thread : threads_) thread.join();
  // Every file a thread claimed is read by now; what the run did not take
  // is closed.
  const uint64_t claimed = seqOf(ring_->claim.load());
  for (uint64_t seq = next_; seq < claimed; ++seq) closeQuietly(ring_->at(seq).opened);
  for (uint64_t seq : abandoned_) closeQuietly(ring_->at(seq).opened);
}

// --- The threads

void ReadAheadTree::work(size_t index) {
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  inPool = true;
#endif
  // The pass this thread claims files of; it stays while the thread reads
  // one of its files, even when the run has moved on.
  std::shared_ptr<Pass> pass;
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    if (index >= active_.load(std::memory_order_relaxed)) {
      idle(index);
      continue;
    }
    if (otherWork_.load() && otherWork()) continue;
    uint64_t seq;
    if (claim(pass, seq)) {
      readSeq(*pass, seq);
      // More files wait than this thread takes on: another is woken (the
      // waker pays for the wake, and it is not the run).
      if (room() >= 2 && watchers_.load() == 0) wakeOne();
      continue;
    }
    idle(index);
  }
}

int64_t ReadAheadTree::room() const {
  const Ring& ring = *ring_;
  uint64_t word = ring.claim.load();
  if ((word & kClaimsClosed) != 0 ||
      ring.bytesHeld() >= limits_.bytesAhead) {
    return 0;
  }
  uint64_t limit = std::min(ring.end.load(),
                            ring.windowBase.load() + limits_.filesAhead);
  return limit > seqOf(word) ? static_cast<int64_t>(limit - seqOf(word)) : 0;
}

bool ReadAheadTree::passExhausted() const {
  uint64_t word = ring_->claim.load();
  return (word & kClaimsClosed) != 0 || seqOf(word) >= ring_->end.load();
}

bool ReadAheadTree::workFor(size_t index) const {
  if (stopping_.load()) return true;
  if (index >= active_.load()) return false;
  return otherWork_.load() || room() > 0;
}

bool ReadAheadTree::claim(std::shared_ptr<Pass>& pass, uint64_t& seq) {
  Ring& ring = *ring_;
  uint64_t word = ring.claim.load(std::memory_order_acquire);
  for (;;) {
    if ((word & kClaimsClosed) != 0) return false;
    if (!pass || pass->generation != generationOf(word)) {
      // A new pass: the one whose claims are open, or a newer one.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pass = openPass_;
      }
      uint64_t now = ring.claim.load(std::memory_order_acquire);
      if (!pass || pass->generation != generationOf(now)) {
        if (now == word) return false;
        word = now;
        continue;
      }
      word = now;
      continue;
    }
    const uint64_t next = seqOf(word);
    if (next >= pass->end || next >= ring.windowBase.load(std::memory_order_acquire) + limits_.filesAhead ||
        ring.bytesHeld() >= limits_.bytesAhead) {
      return false;
    }
    if (ring.claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) {
      seq = next;
      return true;
    }
  }
}

bool ReadAheadTree::spinForWork(size_t index, microseconds most) {
  const auto started = Clock::now();
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  struct Timed {
    Clock::time_point start;
    ~Timed() { COUNT(spinNs, static_cast<uint64_t>((Clock::now() - start).count())); }
  } timed{started};
#endif
  const auto until = started + most;
  for (unsigned round = 1;; ++round) {
    if (room() > 0 || otherWork_.load(std::memory_order_relaxed) ||
        stopping_.load(std::memory_order_relaxed) || index >= active_.load(std::memory_order_relaxed)) {
      return true;
    }
    relax();
    if (round % 16 == 0 && Clock::now() >= until) return false;
  }
}

void ReadAheadTree::idle(size_t index) {
  if (index < active_.load(std::memory_order_relaxed)) {
    // Room comes back within microseconds while the run takes files: a
    // short spin, unless the pass has none left.
    if (!passExhausted() && spinForWork(index, TUNED(IdleSpin))) return;
    // A few threads keep watch; the others sleep.
    if (watchers_.fetch_add(1) < TUNED(Watchers)) {
      const bool found = spinForWork(index, TUNED(Watch));
      watchers_.fetch_sub(1);
      if (found) return;
    } else {
      watchers_.fetch_sub(1);
    }
  }
  // Whoever makes work first makes it seen, then looks whether this thread
  // sleeps; this thread marks itself asleep, then looks for work: one of the
  // two sees the other. The waker takes the lock before it wakes, so the
  // wake comes once this thread waits.
  Sleeper& self = sleepers_[index];
  std::unique_lock<std::mutex> lock(self.mutex);
  self.asleep.store(true);
  awake_.fetch_sub(1);
  if (!workFor(index)) {
    COUNT(sleeps, 1);
    self.woken.wait(lock, [&] { return !self.asleep.load(std::memory_order_relaxed); });
  }
  self.asleep.store(false);
  awake_.fetch_add(1);
}

bool ReadAheadTree::wake(size_t index) {
  Sleeper& sleeper = sleepers_[index];
  if (!sleeper.asleep.load()) return false;
  std::lock_guard<std::mutex> lock(sleeper.mutex);
  if (!sleeper.asleep.exchange(false)) return false;
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  const auto started = Clock::now();
  if (inPool) COUNT(threadWakes, 1);
  else COUNT(runWakes, 1);
#endif
  sleeper.woken.notify_one();
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  if (!inPool) COUNT(runWakeNs, static_cast<uint64_t>((Clock::now() - started).count()));
#endif
  return true;
}

void ReadAheadTree::wakeIfNoneAwake() {
  // A thread awake looks for work before it sleeps (see idle()).
  if (awake_.load() == 0) wakeOne();
}

void ReadAheadTree::wakeOne() {
  const size_t active = std::min<size_t>(active_.load(), limits_.threads);
  for (size_t i = 0; i < active; ++i) {
    if (sleepers_[i].asleep.load(std::memory_order_relaxed) && wake(i)) return;
  }
}

void ReadAheadTree::readSeq(const Pass& pass, uint64_t seq) {
  Ring& ring = *ring_;
  Slot& slot = ring.at(seq);
  const Expected& file = pass.files[seq - pass.base];
  const auto started = Clock::now();
  slot.leftToRun = false;
  slot.openFailed = false;
  slot.size = 0;
  slot.closeFailure = nullptr;
  slot.pieces.clear();
  if (slot.capacity > kKeptBuffer) {
    slot.buffer.reset();
    slot.capacity = 0;
  }
  // As the run's own open and reads would do them, one file at a time.
  try {
    slot.opened = base_->openFile(*pass.dir, file.name, file.dosPath);
    if (!slot.opened) {
      slot.openFailed = true;
    } else {
      const ReadAhead& plan = pass.readAhead;
      slot.size = slot.opened->size();
      size_t head = slot.size < 0 ? 0 : plan.headBytes;
      size_t used = 0;
      bool whole = readPiece(slot, *slot.opened, 0, head, used);
      if (plan.plan && whole) {
        const Piece first = slot.pieces.back();
        ReadPlan more = plan.plan(slot.buffer.get() + first.at, first.length, slot.size);
        whole = !more.mayReadMore;
        // A large range from the cache (a digest's) is left to the run: the
        // run would copy it from here as it copies it from the cache, and
        // it takes the cache's pages without another copy. The file stays
        // open for it.
        const bool cached = ring.fromCache();
        size_t total = 0;
        for (const ReadRange& range : more.ranges) {
          if (!cached || range.count <= kKeptBuffer) total += range.count;
        }
        reserve(slot, used, total);
        // A range the pieces read hold already (a header field within the
        // window, say) is not read again: the run's read of it is served
        // from them.
        // The bytes of ranges[leadsFrom], where they lie in the buffer.
        std::optional<std::pair<size_t, size_t>> from;
        for (size_t i = 0; i < more.ranges.size(); ++i) {
          const ReadRange& range = more.ranges[i];
          const bool looked = more.look && i == more.lookAt;
          if (cached && range.count > kKeptBuffer) {
            whole = false;
            continue;
          }
          std::optional<Held> found = looked ? std::nullopt : heldIn(slot, range.offset, range.count);
          std::optional<std::pair<size_t, size_t>> held;
          if (found) held = {found->at(), found->length};
          if (!held) {
            if (!readPiece(slot, *slot.opened, range.offset, range.count, used)) {
              whole = false;
              continue;
            }
            Piece& piece = slot.pieces.back();
            held = {piece.at, piece.length};
            // The look the run would take at the range's bytes, taken here.
            if (looked) piece.look = more.look(slot.buffer.get() + piece.at, piece.length) ? 1 : 0;
          }
          if (i == more.leadsFrom) from = held;
        }
        // Where the bytes of a range lead, read as the run will read it
        // (a range not read above leaves the run to follow it itself).
        if (more.leadsTo && !from) {
          whole = false;
        } else if (more.leadsTo) {
          std::optional<ReadRange> next = more.leadsTo(slot.buffer.get() + from->first, from->second);
          if (next && !heldIn(slot, next->offset, next->count)) {
            if (next->count > kKeptBuffer ||
                !readPiece(slot, *slot.opened, next->offset, next->count, used)) {
              whole = false;
            }
          }
        }
      }
      // Bytes past the size the open found: the file grows, and the run
      // reads on as far as it goes.
      // (A piece past the end that came empty says the file ends before it.)
      for (const Piece& piece : slot.pieces) {
        if (piece.length > 0 && piece.offset + static_cast<int64_t>(piece.length) > slot.size) {
          whole = false;
        }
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
    }
  } catch (...) {
    // A stop (exhausted memory, say): the run opens the file itself and
    // meets it there.
    closeQuietly(slot.opened);
    slot.pieces.clear();
    slot.closeFailure = nullptr;
    slot.leftToRun = true;
  }
  slot.bytes = 0;
  for (const Piece& piece : slot.pieces) slot.bytes += piece.length;
  ring.bytesRead.fetch_add(slot.bytes, std::memory_order_relaxed);
  const int64_t took = nanoseconds(Clock::now() - started).count();
  ring.noteRead(took);
  COUNT(read, 1);
  COUNT(readNs, static_cast<uint64_t>(took));
  // Done; the run, if it sleeps for this file, is woken. The run marks
  // what it sleeps for, then looks at the slot; this thread marks the slot,
  // then looks at what the run sleeps for: one of the two sees the other.
  slot.ready.store(seq);
  if (ring.runWaiting.load() == seq) {
    COUNT(wakesOfRun, 1);
    std::lock_guard<std::mutex> lock(ring.runMutex);
    ring.runWoken.notify_one();
  }
}

// --- Listings and looks

void ReadAheadTree::noteOtherWork() {
  bool waiting = describeJob_ && describeJob_->open();
  for (const std::shared_ptr<Listing>& listing : listings_) {
    if (listing->state == Listing::State::waiting) waiting = true;
  }
  otherWork_.store(waiting);
}

bool ReadAheadTree::otherWork() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (describeJob_ && describeJob_->open()) {
    std::shared_ptr<DescribeJob> job = describeJob_;
    lock.unlock();
    wakeOne();
    size_t looked = describeSome(*job);
    lock.lock();
    job->done += looked;
    noteOtherWork();
    if (job->done == job->count) listingDone_.notify_all();
    return true;
  }
  for (const std::shared_ptr<Listing>& listing : listings_) {
    if (listing->state != Listing::State::waiting) continue;
    std::shared_ptr<Listing> taken = listing;
    taken->state = Listing::State::reading;
    noteOtherWork();
    lock.unlock();
    if (otherWork_.load()) wakeOne();
    readListing(*taken);
    lock.lock();
    taken->state = Listing::State::done;
    listingDone_.notify_all();
    return true;
  }
  noteOtherWork();
  return false;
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
  describesAsked_.store(true, std::memory_order_relaxed);
  // What a thread looked at as it read the listing is taken once; the rest
  // is looked at now.
  if (!looks_.empty() && base_->idOf(dir) == lookedDir_) {
    std::vector<std::optional<HostFacts>> facts(names.size());
    std::vector<size_t> rest;
    std::vector<std::string> restNames;
    for (size_t i = 0; i < names.size(); ++i) {
      auto found = looks_.find(names[i]);
      if (found == looks_.end()) {
        rest.push_back(i);
        restNames.push_back(names[i]);
        continue;
      }
      facts[i] = std::move(found->second);
      looks_.erase(found);
    }
    if (!rest.empty()) {
      std::vector<std::optional<HostFacts>> looked = describeNow(dir, restNames);
      for (size_t i = 0; i < rest.size(); ++i) facts[rest[i]] = std::move(looked[i]);
    }
    return facts;
  }
  return describeNow(dir, names);
}

std::vector<std::optional<HostFacts>> ReadAheadTree::describeNow(const HostDir& dir,
                                                                 const std::vector<std::string>& names) {
  if (names.size() < kDescribeTogether) return HostTree::describeAll(dir, names);
  auto job = std::make_shared<DescribeJob>();
  job->dir = &dir;
  job->names = &names;
  job->count = names.size();
  job->facts.resize(names.size());
  job->leftToRun.resize(names.size());
  startThreads(active_.load());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    describeJob_ = job;
    noteOtherWork();
  }
  wakeIfNoneAwake();
  size_t own = 0;
  const auto started = Clock::now();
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
  const auto took = Clock::now() - started;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    job->done += own;
    listingDone_.wait(lock, [&] { return job->done == names.size(); });
    describeJob_.reset();
    noteOtherWork();
  }
  if (own >= kDescribeTogether / 2 && took > kSlowLook * static_cast<int64_t>(own)) grow(true);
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
    // A run whose searches report every file (a listing) looks at each file
    // of a directory as it searches it: the look is made here, from the
    // cache only (a look that waits on the device is left to the search,
    // which spreads it over the pool).
    if (TUNED(LooksAhead) && listing.readable && describesAsked_.load(std::memory_order_relaxed) &&
        ring_->fromCache()) {
      const auto started = Clock::now();
      size_t looked = 0;
      for (const HostName& entry : listing.names) {
        if (entry.kind != HostKind::file) continue;
        if (std::optional<HostFacts> facts = base_->describe(*dir, entry.name)) {
          listing.looks.emplace(entry.name, std::move(*facts));
        }
        if (++looked % kDescribeTogether == 0 &&
            Clock::now() - started > kSlowLook * static_cast<int64_t>(looked)) {
          break;
        }
      }
    }
  } catch (...) {
    // The run lists it itself, and meets the failure there.
    std::lock_guard<std::mutex> lock(mutex_);
    listing.opened = false;
    listing.names.clear();
    listing.looks.clear();
  }
}

void ReadAheadTree::refillListings() {
  size_t held = 0;
  // Names of listings still being read are the thread's until it is done.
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
  noteOtherWork();
}

void ReadAheadTree::expectListings(std::shared_ptr<HostDir> dir, std::vector<std::string> names) {
  if (names.empty()) return;
  startThreads(active_.load());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& name : names) pendingListings_.emplace_back(dir, std::move(name));
    refillListings();
  }
  if (otherWork_.load()) wakeIfNoneAwake();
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
  listingDone_.wait(lock, [&] { return listing->state == Listing::State::done; });
  // The walk goes in the order it expected: what it passed by it has left
  // (a thread still listing one of those keeps it until it is done).
  listings_.erase(listings_.begin(), listings_.begin() + static_cast<std::ptrdiff_t>(found) + 1);
  refillListings();
  const bool taken = listing->opened;
  lock.unlock();
  if (otherWork_.load()) wakeIfNoneAwake();
  if (!taken) return base_->list(dir, names, failure);
  names = std::move(listing->names);
  failure = std::move(listing->failure);
  lookedDir_ = id;
  looks_ = std::move(listing->looks);
  return listing->readable;
}

// --- The run's side of the files

void ReadAheadTree::grow(bool deviceBound) {
  size_t most = deviceBound ? limits_.threads : std::min(limits_.threads, TUNED(ThreadsForCachedReads));
  size_t active = active_.load();
  size_t grown = std::min(most, active * 2);
  if (grown <= active) return;
  COUNT(grows, 1);
  if (deviceBound) COUNT(growsDevice, 1);
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  if (grown > counters.mostActive) counters.mostActive = grown;
#endif
  active_.store(static_cast<uint32_t>(grown));
  startThreads(grown);
  if (room() > 0) {
    for (size_t i = active; i < grown; ++i) wake(i);
  }
}

uint64_t ReadAheadTree::claimUpTo(uint64_t limit) {
  Ring& ring = *ring_;
  uint64_t word = ring.claim.load(std::memory_order_acquire);
  for (;;) {
    // Closed claims (a pass of one file, which the run opens itself) are
    // moved on too: the files the run opened are numbered.
    if (seqOf(word) >= limit) return seqOf(word);
    const uint64_t claimed = (word & ~kSeqMask) | limit;
    if (ring.claim.compare_exchange_weak(word, claimed, std::memory_order_acq_rel)) return seqOf(word);
  }
}

bool ReadAheadTree::awaitSeq(uint64_t seq, bool mayGiveUp) {
  Ring& ring = *ring_;
  Slot& slot = ring.at(seq);
  if (slot.ready.load(std::memory_order_acquire) == seq) return true;
  const auto started = Clock::now();
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  struct Timed {
    Clock::time_point start;
    bool slept = false;
    ~Timed() {
      COUNT(waitNs, static_cast<uint64_t>((Clock::now() - start).count()));
      if (slept) COUNT(takenSlept, 1);
      else COUNT(takenSpun, 1);
    }
  } timed{started};
#endif
  const bool cached = mayGiveUp && ring.fromCache();
  const auto spinUntil = started + (cached ? TUNED(Stall) : TUNED(Spin));
  for (unsigned round = 1; slot.ready.load(std::memory_order_acquire) != seq; ++round) {
    relax();
    if (round % 16 == 0 && Clock::now() >= spinUntil) {
      if (cached) {
        COUNT(stalls, 1);
        return false;
      }
      break;
    }
  }
  // The run marks which file it sleeps for, then looks at the slot; the
  // thread marks the slot, then looks whether the run sleeps for it, and
  // takes the lock before it wakes it.
  {
    std::unique_lock<std::mutex> lock(ring.runMutex);
    ring.runWaiting.store(seq);
#ifdef PAKSNIFF_READAHEAD_COUNTERS
    if (slot.ready.load() != seq) timed.slept = true;
#endif
    ring.runWoken.wait(lock, [&] { return slot.ready.load() == seq; });
    ring.runWaiting.store(kNoFile);
  }
  return true;
}

void ReadAheadTree::dropSeq(uint64_t seq) {
  COUNT(dropped, 1);
  Slot& slot = ring_->at(seq);
  if (slot.ready.load(std::memory_order_acquire) != seq) {
    // Still being read: the slot stays out of the window until it is done.
    slot.held.store(true, std::memory_order_relaxed);
    abandoned_.push_back(seq);
    return;
  }
  clearSlot(*ring_, slot);
}

void ReadAheadTree::clearAbandoned() {
  std::erase_if(abandoned_, [this](uint64_t seq) {
    Slot& slot = ring_->at(seq);
    if (slot.ready.load(std::memory_order_acquire) != seq) return false;
    clearSlot(*ring_, slot);
    slot.held.store(false, std::memory_order_relaxed);
    return true;
  });
}

void ReadAheadTree::advanceWindow() {
  Ring& ring = *ring_;
  const uint64_t before = windowBase_;
  while (windowBase_ < next_ && !ring.at(windowBase_).held.load(std::memory_order_acquire)) {
    ++windowBase_;
  }
  if (windowBase_ == before) return;
  ring.windowBase.store(windowBase_);
  // Threads spinning for room take it as it comes; when none is awake (the
  // run was slow a while), one is woken once half the window waits, not for
  // every file.
  if (awake_.load() == 0 && room() >= static_cast<int64_t>((limits_.filesAhead + 1) / 2)) wakeIfNoneAwake();
}

void ReadAheadTree::expectFiles(std::shared_ptr<HostDir> dir, std::vector<Expected> files,
                                const ReadAhead& readAhead) {
  Ring& ring = *ring_;
  // No more claims of the last pass; what threads claimed of it and the run
  // did not take is closed once read.
  const uint64_t word = ring.claim.fetch_or(kClaimsClosed);
  const uint64_t claimed = seqOf(word);
  for (uint64_t seq = next_; seq < claimed; ++seq) dropSeq(seq);
  next_ = claimed;
  advanceWindow();
  auto pass = std::make_shared<Pass>();
  pass->ring = ring_;
  pass->dir = std::move(dir);
  pass->files = std::move(files);
  pass->readAhead = readAhead;
  pass->base = claimed;
  pass->end = claimed + pass->files.size();
  pass->generation = (generationOf(word) + 1) & kGenerationMask;
  pass->tree = base_.get();
  COUNT(passes, 1);
  pass_ = pass;
  takenInPass_ = 0;
  // One file the run opens itself: handing it over would cost more.
  if (pass->files.size() < 2) return;
  startThreads(active_.load());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    openPass_ = pass;
  }
  ring.end.store(pass->end);
  // Open to claims: a thread that claims in this generation takes the pass
  // just made.
  ring.claim.store((pass->generation << kGenerationShift) | claimed);
  // A new pass: the thread keeping watch takes it, else one is woken; it
  // wakes the next.
  wakeIfNoneAwake();
}

std::unique_ptr<File> ReadAheadTree::openHere(const HostDir& dir, const std::string& name,
                                              const std::string& dosPath) {
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  const auto started = Clock::now();
  std::unique_ptr<File> file = base_->openFile(dir, name, dosPath);
  COUNT(ownIoNs, static_cast<uint64_t>((Clock::now() - started).count()));
  COUNT(ownFiles, 1);
  if (file) return std::make_unique<TimedFile>(std::move(file));
  return file;
#else
  return base_->openFile(dir, name, dosPath);
#endif
}

std::unique_ptr<File> ReadAheadTree::openFile(const HostDir& dir, const std::string& name,
                                              const std::string& dosPath) {
  if (!abandoned_.empty()) clearAbandoned();
  Pass* pass = pass_.get();
  if (!pass || pass->dir.get() != &dir) return openHere(dir, name, dosPath);
  const uint64_t reach = std::min(pass->end, next_ + limits_.filesAhead);
  uint64_t seq = next_;
  while (seq < reach && pass->files[seq - pass->base].name != name) ++seq;
  if (seq == reach) return openHere(dir, name, dosPath);
  ++takenInPass_;
  // What the run skipped is dropped; what no thread claimed up to this file
  // the run claims, and this file it then opens itself, as it would have
  // anyway.
  const uint64_t claimedByThreads = claimUpTo(seq + 1);
  for (uint64_t skipped = next_; skipped < seq && skipped < claimedByThreads; ++skipped) {
    dropSeq(skipped);
  }
  if (seq >= claimedByThreads) {
    COUNT(openedByRun, 1);

    next_ = seq + 1;
    advanceWindow();
    // The threads are behind the run.
    if (takenInPass_ > active_.load(std::memory_order_relaxed)) {
      grow(!ring_->fromCache());
      takenAhead_ = 0;
    }
    return openHere(dir, name, dosPath);
  }
  Slot& slot = ring_->at(seq);
  const bool waited = slot.ready.load(std::memory_order_acquire) != seq;
  COUNT(taken, 1);
  if (!waited) COUNT(takenReady, 1);
  COUNT(samples, 1);
  COUNT(awakeSum, awake_.load(std::memory_order_relaxed));
  COUNT(activeSum, active_.load(std::memory_order_relaxed));
  const auto waitStarted = waited ? Clock::now() : Clock::time_point{};
  if (!awaitSeq(seq, true)) {
    // The thread reading it stalls: the run reads the file itself.
    COUNT(openedByRun, 1);
    dropSeq(seq);
    next_ = seq + 1;
    advanceWindow();
    return openHere(dir, name, dosPath);
  }
#ifdef PAKSNIFF_READAHEAD_COUNTERS
  if (waited && takenInPass_ <= 8) {
    COUNT(waitsEarly, 1);
    COUNT(waitEarlyNs, static_cast<uint64_t>((Clock::now() - waitStarted).count()));
  }
#endif
  // A wait once the pass is under way (its first files are always awaited)
  // means the reads are behind the run: more threads. A long wait for reads
  // from the device may grow the pool to its limit; reads from the cache
  // only to a few. A pool far ahead of the run is made smaller.
  if (waited && takenInPass_ > active_.load(std::memory_order_relaxed)) {
    grow(!ring_->fromCache() && Clock::now() - waitStarted > kLongWait);
    takenAhead_ = 0;
  } else if (!waited && ++takenAhead_ == kAheadToShrink) {
    takenAhead_ = 0;
    COUNT(shrinks, 1);
    const size_t active = active_.load();
    active_.store(static_cast<uint32_t>(std::max(std::min<size_t>(limits_.threads, 2), active / 2)));
  }
  ring_->noteTaken(slot.bytes);
  next_ = seq + 1;
  if (slot.leftToRun || slot.openFailed) {
    const bool failed = slot.openFailed && !slot.leftToRun;
    advanceWindow();
    return failed ? nullptr : openHere(dir, name, dosPath);
  }
  slot.held.store(true, std::memory_order_relaxed);
  auto file = std::make_unique<ReadAheadFile>(pass_, slot, static_cast<size_t>(seq - pass->base));
  advanceWindow();
  return file;
}

}  // namespace paksniff
