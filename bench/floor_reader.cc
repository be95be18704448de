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
    ++counts.extraReads;
    ssize_t got = pread(fd, out, n, offset);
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
  int comp = tableMatch(head, want);
  bool mz = want >= 2 && head[0] == 'M' && head[1] == 'Z';
  if (mz) {
    if (isCom) ++c.notCom;
    Held h{fd, st.st_size, head, want, nullptr, 0, 0, c};
    if (comp == 0) {
      bool isOptlink = optlink(h);
      int64_t start = std::max<int64_t>(0, st.st_size - static_cast<int64_t>(kWindow));
      ssize_t n = pread(fd, tailBuffer.data(), kWindow, start);
      ++c.windowReads;
      if (n > 0) {
        c.bytesRead += static_cast<unsigned long long>(n);
        h.tail = tailBuffer.data();
        h.tailLength = static_cast<size_t>(n);
        h.tailStart = start;
        if (memmem(tailBuffer.data(), static_cast<size_t>(n), kTrailer.data(), kTrailer.size()))
          comp = 12;
      }
      if (comp == 0 && isOptlink) comp = 11;
    }
    // Overlay and WINDOWS tests.
    uint8_t hdr[64] = {};
    size_t hn = h.get(0, hdr, 64);
    if (hn >= 6) {
      uint32_t last = word(hdr + 2), pages = word(hdr + 4);
      int64_t image = last == 0 ? int64_t{pages} * 512 : int64_t{pages} * 512 - 512 + last;
      bool overlay = image != st.st_size;
      bool windows = false;
      if (hn >= 64) {
        int32_t lfanew = static_cast<int32_t>(word(hdr + 0x3C) | uint32_t{word(hdr + 0x3E)} << 16);
        uint8_t ne[2] = {' ', ' '};
        if (st.st_size >= lfanew && h.get(lfanew, ne, 2) == 2 && ne[0] == 'N' && ne[1] == 'E') windows = true;
      }
      if (windows) ++c.windows;
      else if (overlay) ++c.overlays;
    }
  } else if (!isCom) {
    ++c.notExe;
  }
  ++c.perComp[comp];
  close(fd);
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

int main(int argc, char** argv) {
  bool statEntries = argc == 3 && std::strcmp(argv[1], "--stat-entries") == 0;
  unsigned threads = 0;
  if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) threads = std::atoi(argv[2]);
  if (argc != 2 && !statEntries && threads == 0) {
    std::fprintf(stderr, "usage: floor_reader [--stat-entries | --threads N] ROOT\n");
    return 2;
  }
  Counts c;
  std::vector<uint8_t> tailBuffer(kWindow);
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
          if (threads > 0) programs.emplace_back(e->d_name, k == 'C');
          else classify(dirFd, e->d_name, k == 'C', c, tailBuffer);
        }
      }
    }
    if (threads > 0) classifyAll(dirFd, programs, threads, c);
    closedir(d);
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
