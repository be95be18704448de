// The floor for the speed benchmark: the least I/O that answers paksniff's
// question for a tree. Each directory is listed once; each .COM/.EXE file is
// opened, sized with one fstat, read once for its first 1023 bytes and, when
// it is an MZ file without a table match, once more for its last 64 KiB;
// then closed. The few header bytes the probes need come from those two
// reads, with a small extra read only where they lie outside both.
//
//   floor_reader ROOT     prints the counts per compressor and per mark
//   floor_reader --stat-entries ROOT
//                         also takes the attributes of every directory entry
//                         once (fstatat), as a DOS directory search reports
//                         size, time and attributes of every entry it returns
//   floor_reader --threads N ROOT
//                         the parallel floor: one directory at a time, its
//                         program files read by N threads
//   floor_reader --ordered N [--copy] ROOT
//                         the ordered parallel floor: N threads open and read
//                         the program files of the whole walk ahead of one
//                         consumer, which takes them in the walk's order and
//                         classifies each from the bytes held, as a run that
//                         reads ahead must; the handoff is the cheapest there
//                         is (each side spins on one word). --copy: the
//                         consumer copies the last 64 KiB into a buffer of
//                         its own before searching it, as a reader of a
//                         File does
//
// Only files with a regular-file directory type are examined, and
// directories whose names begin with '.' are not walked, as paksniff does.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Row {
  std::string_view signature;
  size_t offset;  // file offset
  int compId;
};

// The table rows, first signature only; the one second signature (ICE) is
// tested separately.
const Row kRows[] = {
    {"LZ09", 0x1C, 1},
    {"LZ91", 0x1C, 1},
    {"LZ", 0x1C, 1},
    {"PK", 0x1E, 2},
    {"PK", 0x2E, 2},
    {{"\xFC\x06\x1E\x0E\x8C\xC8", 6}, 0x23, 3},
    {{"\xFC\x72\x04\xB4\x4C\xCD\x21", 7}, 0x04, 3},
    {"dlz", 0x23, 3},
    {"dlz", 0x57, 3},
    {{"\xFC\x06\x1E\x0E\x8C\xC8", 6}, 0x20, 4},
    {{"\x50\x9C\xFC\xBE", 4}, 0x00, 5},
    {"AXE", 0x24, 6},
    {"tz", 0x1C, 7},
    {"Knowledge Dynamics", 0x215, 8},
    {{"\xEB\x13\x73\x43", 4}, 0x00, 9},
    {{"\xEB\x13\x73\x43", 4}, 0x200, 9},
    {{"\xEB\x0A", 2}, 0x00, 10},
};

constexpr std::string_view kTrailer{"\x4C\xCD\x21Packed file is corrupt", 25};
constexpr size_t kHeadBytes = 1023;
constexpr size_t kWindow = 65536;

int tableMatch(const uint8_t* head, size_t n) {
  for (const Row& r : kRows) {
    if (r.offset + r.signature.size() > n) continue;
    if (std::memcmp(head + r.offset, r.signature.data(), r.signature.size()) != 0) continue;
    if (r.compId == 10 && !(n >= 14 && head[0x0C] == 0xBE && head[0x0D] == 0x26)) continue;
    return r.compId;
  }
  return 0;
}

struct Counts {
  long files = 0, dirs = 0, perComp[13] = {}, windows = 0, overlays = 0, notCom = 0, notExe = 0;
  long windowReads = 0, extraReads = 0;
  unsigned long long bytesRead = 0;
};

// The bytes the program holds of one file: its head and, maybe, its tail.
struct Held {
  int fd;
  int64_t size;
  const uint8_t* head;
  size_t headLength;
  const uint8_t* tail;
  size_t tailLength;
  int64_t tailStart;
  Counts& counts;
  // Bytes read beyond the head and the tail: kept here when reading (fd >= 0),
  // served from here when classifying what a reader kept (fd < 0).
  std::vector<std::pair<int64_t, std::vector<uint8_t>>>* extras = nullptr;

  // Up to `n` bytes at `offset`; the number delivered.
  size_t get(int64_t offset, uint8_t* out, size_t n) {
    if (offset < 0 || offset >= size) return 0;
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - offset));
    if (offset + static_cast<int64_t>(n) <= static_cast<int64_t>(headLength)) {
      std::memcpy(out, head + offset, n);
      return n;
    }
    if (tail && offset >= tailStart && offset + static_cast<int64_t>(n) <= tailStart + static_cast<int64_t>(tailLength)) {
      std::memcpy(out, tail + (offset - tailStart), n);
      return n;
    }
    if (fd < 0) {
      for (const auto& [at, bytes] : *extras) {
        if (at == offset && bytes.size() >= n) {
          std::memcpy(out, bytes.data(), n);
          return n;
        }
      }
      return 0;
    }
    ++counts.extraReads;
    ssize_t got = pread(fd, out, n, offset);
    if (got > 0 && extras) extras->emplace_back(offset, std::vector<uint8_t>(out, out + got));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
};

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool optlink(Held& h) {
  if (h.headLength < 24 || word(h.head + 6) != 0) return false;
  int64_t base = static_cast<int64_t>(static_cast<uint16_t>(word(h.head + 8) + word(h.head + 0x16))) * 16;
  uint8_t b[8];
  if (h.get(base + word(h.head + 0x14), b, 8) < 7) return false;
  if (b[6] != 0x02 || b[0] != 0x87 || b[1] != 0xC0) return false;
  uint8_t t;
  return h.get(base + static_cast<int16_t>(word(b + 4)), &t, 1) == 1 && t == 0x90;
}

// What is known of an MZ file once its head is read: the table match, the
// EXEPACK window (read when `h.fd` is open; when not, `h` holds it already and
// it is searched), the OPTLINK entry, overlays and the NE header. `classes`
// receives the verdict; a reader that only gathers the bytes passes null.
void examineMz(Held& h, bool isCom, Counts& c, Counts* classes, std::vector<uint8_t>& tailBuffer, bool copy) {
  int comp = tableMatch(h.head, h.headLength);
  if (isCom && classes) ++classes->notCom;
  if (comp == 0) {
    bool isOptlink = optlink(h);
    if (h.fd >= 0) {
      int64_t start = std::max<int64_t>(0, h.size - static_cast<int64_t>(kWindow));
      ssize_t n = pread(h.fd, tailBuffer.data(), kWindow, start);
      ++c.windowReads;
      if (n > 0) {
        c.bytesRead += static_cast<unsigned long long>(n);
        h.tail = tailBuffer.data();
        h.tailLength = static_cast<size_t>(n);
        h.tailStart = start;
      }
    }
    if (classes && h.tail) {
      const uint8_t* searched = h.tail;
      std::unique_ptr<uint8_t[]> own;
      if (copy) {
        own = std::make_unique_for_overwrite<uint8_t[]>(h.tailLength + 1);
        std::memcpy(own.get(), h.tail, h.tailLength);
        searched = own.get();
      }
      if (memmem(searched, h.tailLength, kTrailer.data(), kTrailer.size())) comp = 12;
    }
    if (comp == 0 && isOptlink) comp = 11;
  }
  // Overlay and WINDOWS tests.
  uint8_t hdr[64] = {};
  size_t hn = h.get(0, hdr, 64);
  if (hn >= 6) {
    uint32_t last = word(hdr + 2), pages = word(hdr + 4);
    int64_t image = last == 0 ? int64_t{pages} * 512 : int64_t{pages} * 512 - 512 + last;
    bool overlay = image != h.size;
    bool windows = false;
    if (hn >= 64) {
      int32_t lfanew = static_cast<int32_t>(word(hdr + 0x3C) | uint32_t{word(hdr + 0x3E)} << 16);
      uint8_t ne[2] = {' ', ' '};
      if (h.size >= lfanew && h.get(lfanew, ne, 2) == 2 && ne[0] == 'N' && ne[1] == 'E') windows = true;
    }
    if (classes) {
      if (windows) ++classes->windows;
      else if (overlay) ++classes->overlays;
    }
  }
  if (classes) ++classes->perComp[comp];
}

void classify(int dirFd, const char* name, bool isCom, Counts& c, std::vector<uint8_t>& tailBuffer) {
  int fd = openat(dirFd, name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(name);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    std::perror(name);
    close(fd);
    return;
  }
  uint8_t head[kHeadBytes];
  size_t want = static_cast<size_t>(std::min<int64_t>(st.st_size, kHeadBytes));
  ssize_t got = read(fd, head, want);
  c.bytesRead += got > 0 ? static_cast<unsigned long long>(got) : 0;
  ++c.files;
  if (got != static_cast<ssize_t>(want)) {
    close(fd);
    return;
  }
  bool mz = want >= 2 && head[0] == 'M' && head[1] == 'Z';
  if (mz) {
    Held h{fd, st.st_size, head, want, nullptr, 0, 0, c};
    examineMz(h, isCom, c, &c, tailBuffer, false);
  } else {
    if (!isCom) ++c.notExe;
    ++c.perComp[tableMatch(head, want)];
  }
  close(fd);
}

// One program file of the ordered floor, as a reader thread kept it.
struct Kept {
  int dirFd = -1;
  const char* name = nullptr;
  bool isCom = false;
  bool read = false;  // opened, and its head read whole
  int64_t size = 0;
  uint8_t head[kHeadBytes];
  size_t headLength = 0;
  std::vector<uint8_t> tail = std::vector<uint8_t>(kWindow);
  size_t tailLength = 0;
  int64_t tailStart = 0;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> extras;
};

// A reader thread's part: every read the classification makes, kept.
void readKept(Kept& k, Counts& c) {
  k.read = false;
  k.tailLength = 0;
  k.extras.clear();
  int fd = openat(k.dirFd, k.name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(k.name);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    std::perror(k.name);
    close(fd);
    return;
  }
  k.size = st.st_size;
  size_t want = static_cast<size_t>(std::min<int64_t>(st.st_size, kHeadBytes));
  ssize_t got = read(fd, k.head, want);
  c.bytesRead += got > 0 ? static_cast<unsigned long long>(got) : 0;
  ++c.files;
  if (got == static_cast<ssize_t>(want)) {
    k.read = true;
    k.headLength = want;
    if (want >= 2 && k.head[0] == 'M' && k.head[1] == 'Z') {
      Held h{fd, st.st_size, k.head, want, nullptr, 0, 0, c, &k.extras};
      examineMz(h, k.isCom, c, nullptr, k.tail, false);
      if (h.tail) {
        k.tailLength = h.tailLength;
        k.tailStart = h.tailStart;
      }
    }
  }
  close(fd);
}

// The consumer's part: the classification from the bytes kept.
void classifyKept(Kept& k, Counts& c, bool copy) {
  if (!k.read) return;
  bool mz = k.headLength >= 2 && k.head[0] == 'M' && k.head[1] == 'Z';
  if (mz) {
    Held h{-1, k.size, k.head, k.headLength, k.tailLength ? k.tail.data() : nullptr, k.tailLength,
           k.tailStart, c, &k.extras};
    std::vector<uint8_t> unused;
    examineMz(h, k.isCom, c, &c, unused, copy);
  } else {
    if (!k.isCom) ++c.notExe;
    ++c.perComp[tableMatch(k.head, k.headLength)];
  }
}

// ".COM" -> 'C', ".EXE" -> 'E', else 0; case-insensitive, as DOS names are.
char programKind(const char* name) {
  size_t n = std::strlen(name);
  if (n < 5) return 0;
  const char* e = name + n - 4;
  if (e[0] != '.') return 0;
  char x[3] = {static_cast<char>(e[1] & ~0x20), static_cast<char>(e[2] & ~0x20), static_cast<char>(e[3] & ~0x20)};
  if (x[0] == 'C' && x[1] == 'O' && x[2] == 'M') return 'C';
  if (x[0] == 'E' && x[1] == 'X' && x[2] == 'E') return 'E';
  return 0;
}

}  // namespace

// Adds the counts of one thread to the total.
void addCounts(Counts& total, const Counts& part) {
  total.files += part.files;
  total.windowReads += part.windowReads;
  total.extraReads += part.extraReads;
  total.bytesRead += part.bytesRead;
  total.windows += part.windows;
  total.overlays += part.overlays;
  total.notCom += part.notCom;
  total.notExe += part.notExe;
  for (int i = 0; i <= 12; ++i) total.perComp[i] += part.perComp[i];
}

// The program files of one directory, read by `threads` threads.
void classifyAll(int dirFd, const std::vector<std::pair<std::string, bool>>& files,
                 unsigned threads, Counts& c) {
  std::atomic<size_t> next{0};
  std::vector<Counts> parts(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::vector<uint8_t> buffer(kWindow);
      for (size_t i = next++; i < files.size(); i = next++) {
        classify(dirFd, files[i].first.c_str(), files[i].second, parts[t], buffer);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  for (const Counts& part : parts) addCounts(c, part);
}

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct Program {
  size_t dir;
  std::string name;
  bool isCom;
};

// The ordered floor: the walk lists every directory first, then `threads`
// readers take the program files in the walk's order, each into the slot of
// a ring its number names, at most a ring ahead of the consumer; the
// consumer takes them in order, classifies each from its slot and frees it.
void classifyOrdered(const std::vector<int>& dirFds, const std::vector<Program>& programs, unsigned threads,
                     bool copy, Counts& c) {
  const size_t ring = 4 * threads + 16;
  struct alignas(64) Slot {
    std::atomic<size_t> ready{SIZE_MAX};  // the number of the file it holds, once read
    Kept kept;
  };
  std::vector<Slot> slots(ring);
  alignas(64) std::atomic<size_t> next{0};
  alignas(64) std::atomic<size_t> consumed{0};
  std::vector<Counts> parts(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (size_t i = next++; i < programs.size(); i = next++) {
        while (i >= consumed.load(std::memory_order_acquire) + ring) pause();
        Slot& slot = slots[i % ring];
        slot.kept.dirFd = dirFds[programs[i].dir];
        slot.kept.name = programs[i].name.c_str();
        slot.kept.isCom = programs[i].isCom;
        readKept(slot.kept, parts[t]);
        slot.ready.store(i, std::memory_order_release);
      }
    });
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    Slot& slot = slots[i % ring];
    while (slot.ready.load(std::memory_order_acquire) != i) pause();
    classifyKept(slot.kept, c, copy);
    consumed.store(i + 1, std::memory_order_release);
  }
  for (std::thread& thread : pool) thread.join();
  for (const Counts& part : parts) {
    c.files += part.files;
    c.windowReads += part.windowReads;
    c.extraReads += part.extraReads;
    c.bytesRead += part.bytesRead;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool statEntries = false, copy = false;
  unsigned threads = 0, ordered = 0;
  int at = 1;
  for (; at < argc - 1; ++at) {
    if (std::strcmp(argv[at], "--stat-entries") == 0) {
      statEntries = true;
    } else if (std::strcmp(argv[at], "--threads") == 0 && at + 1 < argc - 1) {
      threads = static_cast<unsigned>(std::atoi(argv[++at]));
    } else if (std::strcmp(argv[at], "--ordered") == 0 && at + 1 < argc - 1) {
      ordered = static_cast<unsigned>(std::atoi(argv[++at]));
    } else if (std::strcmp(argv[at], "--copy") == 0) {
      copy = true;
    } else {
      break;
    }
  }
  if (at != argc - 1 || (threads > 0 && ordered > 0)) {
    std::fprintf(stderr, "usage: floor_reader [--stat-entries] [--threads N | --ordered N [--copy]] ROOT\n");
    return 2;
  }
  Counts c;
  std::vector<uint8_t> tailBuffer(kWindow);
  std::vector<int> dirFds;  // of the ordered floor, open until its readers are done
  std::vector<Program> inOrder;
  std::deque<std::string> work{argv[argc - 1]};
  while (!work.empty()) {
    std::string dir = std::move(work.front());
    work.pop_front();
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) continue;
    DIR* d = fdopendir(dirFd);
    if (!d) {
      close(dirFd);
      continue;
    }
    ++c.dirs;
    if (ordered > 0) dirFds.push_back(dup(dirFd));
    std::vector<std::pair<std::string, bool>> programs;
    while (dirent* e = readdir(d)) {
      unsigned char type = e->d_type;
      if (statEntries && !(e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))) {
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      }
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (e->d_name[0] != '.') work.push_back(dir + "/" + e->d_name);
      } else if (type == DT_REG) {
        if (char k = programKind(e->d_name)) {
          if (ordered > 0) inOrder.push_back({dirFds.size() - 1, e->d_name, k == 'C'});
          else if (threads > 0) programs.emplace_back(e->d_name, k == 'C');
          else classify(dirFd, e->d_name, k == 'C', c, tailBuffer);
        }
      }
    }
    if (threads > 0) classifyAll(dirFd, programs, threads, c);
    closedir(d);
  }
  if (ordered > 0) {
    classifyOrdered(dirFds, inOrder, ordered, copy, c);
    for (int fd : dirFds) close(fd);
  }
  std::printf("directories %ld, program files %ld, window reads %ld, extra reads %ld, MiB read %.1f\n", c.dirs,
              c.files, c.windowReads, c.extraReads, static_cast<double>(c.bytesRead) / (1024.0 * 1024.0));
  static const char* const kNames[13] = {"none",  "LZEXE", "PKLITE",   "DIET",   "LEXEM", "SHRINK",  "SEA-AXE",
                                         "TINYPROG", "EXECUTRX", "SCRNCH", "ICE", "OPTLINK", "EXEPACK"};
  long compressed = 0;
  for (int i = 1; i <= 12; ++i) compressed += c.perComp[i];
  std::printf("compressed %ld, uncompressed %ld\n", compressed, c.perComp[0]);
  for (int i = 1; i <= 12; ++i) std::printf("  %-9s %ld\n", kNames[i], c.perComp[i]);
  std::printf("windows %ld, overlays %ld, not .COM %ld, not .EXE %ld\n", c.windows, c.overlays, c.notCom,
              c.notExe);
  return 0;
}
