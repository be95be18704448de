// Writes a synthetic collection of DOS program files for the benchmarks: a
// fixed-seed mix of plain and packed .COM and .EXE files, WINDOWS (NE) files,
// overlays, EXEPACK and OPTLINK files and non-program files, spread over a
// tree of directories (or all in one directory with --flat).
//
//   gen_collection --out DIR [--files N] [--dirs M] [--seed S]
//                  [--min-kib A] [--max-kib B] [--flat]
//
// The output directory must not exist yet. Prints the intended counts per
// kind; the floor reader's counts are the ones to compare paksniff with.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

enum class Kind {
  Other,        // not a program file: never opened
  ComPlain,
  ComPacked,    // a table row that a .COM file can carry
  ExePlain,     // MZ, no table match: the EXEPACK window is searched
  ExeOverlay,   // as ExePlain, declared image shorter than the file
  ExePacked,    // MZ with a table row
  ExePackedOvl,
  Exepack,      // trailer near the end of the file
  Optlink,
  Windows,      // MZ stub with an NE header
  ComNamedExe,  // .COM name on an MZ file
  ExeNamedCom,  // .EXE name on a file without MZ
};

struct KindWeight {
  Kind kind;
  const char* name;
  int weight;  // per thousand
};

// The mix, per thousand files.
const KindWeight kMix[] = {
    {Kind::Other, "other", 150},
    {Kind::ComPlain, "com-plain", 150},
    {Kind::ComPacked, "com-packed", 60},
    {Kind::ExePlain, "exe-plain", 260},
    {Kind::ExeOverlay, "exe-overlay", 45},
    {Kind::ExePacked, "exe-packed", 165},
    {Kind::ExePackedOvl, "exe-packed-overlay", 25},
    {Kind::Exepack, "exepack", 50},
    {Kind::Optlink, "optlink", 15},
    {Kind::Windows, "windows-ne", 55},
    {Kind::ComNamedExe, "com-named-mz", 15},
    {Kind::ExeNamedCom, "exe-without-mz", 10},
};

struct Mark {
  const char* bytes;
  size_t length;
  size_t offset;
};

// Table marks a packed .EXE carries (offset = file offset).
const Mark kExeMarks[] = {
    {"LZ09", 4, 0x1C},
    {"LZ91", 4, 0x1C},
    {"LZ", 2, 0x1C},
    {"PK", 2, 0x1E},
    {"PK", 2, 0x2E},
    {"\xFC\x06\x1E\x0E\x8C\xC8", 6, 0x23},
    {"dlz", 3, 0x23},
    {"dlz", 3, 0x57},
    {"\xFC\x06\x1E\x0E\x8C\xC8", 6, 0x20},
    {"AXE", 3, 0x24},
    {"tz", 2, 0x1C},
    {"Knowledge Dynamics", 18, 0x215},
};

// Table marks a packed .COM carries.
const Mark kComMarks[] = {
    {"\x50\x9C\xFC\xBE", 4, 0x00},
    {"\xEB\x13\x73\x43", 4, 0x00},
    {"\xFC\x72\x04\xB4\x4C\xCD\x21", 7, 0x04},
    {"PK", 2, 0x1E},
    {"\xEB\x0A", 2, 0x00},  // ICE, with its second mark below
};

const char kExepackTrailer[] = "\x4C\xCD\x21Packed file is corrupt";
constexpr size_t kExepackTrailerLength = 25;

const char* const kBases[] = {"GAME", "EDIT", "UTIL", "SETUP", "INSTALL", "PLAY", "TOOL", "DEMO",
                              "CONV", "VIEW", "PRINT", "DISK", "MENU", "TERM", "ARC", "CALC"};
const char* const kOtherExts[] = {"TXT", "DOC", "DAT", "CFG", "OVL", "BAT", "ZIP"};

void put16(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  if (at + 2 > d.size()) return;
  d[at] = static_cast<uint8_t>(v);
  d[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  put16(d, at, v & 0xFFFF);
  put16(d, at + 2, v >> 16);
}
void putBytes(std::vector<uint8_t>& d, size_t at, const char* bytes, size_t n) {
  if (at + n <= d.size()) std::memcpy(d.data() + at, bytes, n);
}

void fillRandom(std::vector<uint8_t>& d, Rng& rng) {
  size_t i = 0;
  for (; i + 8 <= d.size(); i += 8) {
    uint64_t v = rng.next();
    std::memcpy(d.data() + i, &v, 8);
  }
  for (; i < d.size(); ++i) d[i] = static_cast<uint8_t>(rng.next());
}

// Clears the bytes that start a table signature, so that a file meant to
// match nothing matches nothing by chance.
void clearTablePositions(std::vector<uint8_t>& d) {
  for (size_t at : {0x1Cu, 0x1Eu, 0x20u, 0x23u, 0x24u, 0x2Eu, 0x57u, 0x200u, 0x215u})
    if (at < d.size()) d[at] = 0;
}

// An MZ header whose declared image is `image` bytes.
void writeMzHeader(std::vector<uint8_t>& d, uint32_t image, uint16_t relocations, Rng& rng) {
  d[0] = 'M';
  d[1] = 'Z';
  put16(d, 0x02, image % 512);
  put16(d, 0x04, (image + 511) / 512);
  put16(d, 0x06, relocations);
  put16(d, 0x08, 0x20);                        // 512-byte header
  put16(d, 0x0A, 0x0010);
  put16(d, 0x0C, 0xFFFF);
  put16(d, 0x0E, static_cast<uint16_t>(image / 16));
  put16(d, 0x10, 0x0100);
  put16(d, 0x12, 0);
  put16(d, 0x14, rng.below(0x1000));           // initial IP
  put16(d, 0x16, rng.below(std::max<uint32_t>(1, image / 16 / 2)));  // initial CS
  put16(d, 0x18, 0x1E);
  put16(d, 0x1A, 0);
  // Old DOS linkers leave 0x3C as relocation data; most such files give an
  // offset beyond the file or one that holds no "NE".
  put32(d, 0x3C, rng.below(4) == 0 ? 0x7FFF0000u : 0);
}

std::vector<uint8_t> makeContent(Kind kind, size_t size, Rng& rng, size_t& variantOut) {
  std::vector<uint8_t> d(size);
  fillRandom(d, rng);
  variantOut = 0;
  auto relocs = [&]() -> uint16_t { return rng.below(10) == 0 ? 0 : 1 + rng.below(400); };
  auto noOptlinkEntry = [&]() {
    // A file without relocations has its entry read; make it no OPTLINK entry.
    uint32_t entry = ((0x20 + (d[0x16] | d[0x17] << 8)) & 0xFFFF) * 16 + (d[0x14] | d[0x15] << 8);
    if (entry + 8 <= d.size()) d[entry + 6] = 0x00;
  };
  switch (kind) {
    case Kind::Other:
      break;
    case Kind::ComPlain:
    case Kind::ExeNamedCom:
      clearTablePositions(d);
      d[0] = 0xE9;
      break;
    case Kind::ComPacked: {
      clearTablePositions(d);
      d[0] = 0xE9;
      variantOut = rng.below(std::size(kComMarks));
      const Mark& m = kComMarks[variantOut];
      putBytes(d, m.offset, m.bytes, m.length);
      if (m.offset == 0x1E) { d[0x1C] = 0x0F; d[0x1D] = 0x01; }
      if (m.bytes[0] == '\xEB' && m.bytes[1] == '\x0A') { d[0x0C] = 0xBE; d[0x0D] = 0x26; }
      break;
    }
    case Kind::ExePlain:
    case Kind::ComNamedExe:
    case Kind::ExeOverlay: {
      clearTablePositions(d);
      uint32_t image = static_cast<uint32_t>(size);
      if (kind == Kind::ExeOverlay) image = static_cast<uint32_t>(size / 2 + rng.below(size / 4));
      writeMzHeader(d, image, relocs(), rng);
      noOptlinkEntry();
      break;
    }
    case Kind::ExePacked:
    case Kind::ExePackedOvl: {
      clearTablePositions(d);
      uint32_t image = static_cast<uint32_t>(size);
      if (kind == Kind::ExePackedOvl) image = static_cast<uint32_t>(size - 1 - rng.below(size / 3));
      writeMzHeader(d, image, 0, rng);
      variantOut = rng.below(std::size(kExeMarks));
      const Mark& m = kExeMarks[variantOut];
      putBytes(d, m.offset, m.bytes, m.length);
      if (m.offset == 0x1E) { d[0x1C] = static_cast<uint8_t>(rng.below(20)); d[0x1D] = 0x01 | (rng.below(4) << 4); }
      if (m.offset == 0x2E) { d[0x2C] = static_cast<uint8_t>(rng.below(20)); d[0x2D] = 0x01; }
      if (variantOut == 2) d[0x1E] = '?';  // "LZ" with an unknown version
      break;
    }
    case Kind::Exepack: {
      clearTablePositions(d);
      writeMzHeader(d, static_cast<uint32_t>(size), 0, rng);
      noOptlinkEntry();
      size_t at = size - 200 - rng.below(400);
      putBytes(d, at, kExepackTrailer, kExepackTrailerLength);
      break;
    }
    case Kind::Optlink: {
      clearTablePositions(d);
      writeMzHeader(d, static_cast<uint32_t>(size), 0, rng);
      put16(d, 0x14, 0x0100);  // entry at file offset 0x300
      put16(d, 0x16, 0);
      const uint8_t entry[8] = {0x87, 0xC0, 0x55, 0xAA, 0x20, 0x00, 0x02, 0x00};
      std::memcpy(d.data() + 0x300, entry, 8);
      d[0x220] = 0x90;  // target: codeBase 0x200 + 0x20
      break;
    }
    case Kind::Windows: {
      clearTablePositions(d);
      static const uint32_t kStubs[] = {0x80, 0x100, 0x200, 0x400};
      uint32_t lfanew = kStubs[rng.below(4)];
      writeMzHeader(d, lfanew, 0, rng);
      noOptlinkEntry();
      put32(d, 0x3C, lfanew);
      d[lfanew] = 'N';
      d[lfanew + 1] = 'E';
      break;
    }
  }
  return d;
}

size_t pickSize(Kind kind, size_t minBytes, size_t maxBytes, Rng& rng) {
  if (kind == Kind::Other) return 100 + rng.below(20000);
  size_t hi = maxBytes;
  if (kind == Kind::ComPlain || kind == Kind::ComPacked || kind == Kind::ExeNamedCom)
    hi = std::min<size_t>(maxBytes, 62 * 1024);  // a .COM image fits one segment
  if (hi <= minBytes) return minBytes;
  // Log-uniform between the bounds: many small tools, fewer large programs.
  double lo = std::log(static_cast<double>(minBytes)), span = std::log(static_cast<double>(hi)) - lo;
  return static_cast<size_t>(std::exp(lo + span * rng.unit()));
}

Kind pickKind(Rng& rng) {
  int roll = static_cast<int>(rng.below(1000));
  for (const KindWeight& k : kMix) {
    if (roll < k.weight) return k.kind;
    roll -= k.weight;
  }
  return Kind::Other;
}

const char* kindName(Kind kind) {
  for (const KindWeight& k : kMix)
    if (k.kind == kind) return k.name;
  return "?";
}

const char* extensionFor(Kind kind, Rng& rng) {
  switch (kind) {
    case Kind::Other: return kOtherExts[rng.below(std::size(kOtherExts))];
    case Kind::ComPlain:
    case Kind::ComPacked:
    case Kind::ComNamedExe: return "COM";
    default: return "EXE";
  }
}

// A file name: mostly valid 8.3 names (some lower case), a few long names
// that need an alias.
std::string fileName(Kind kind, size_t serial, Rng& rng) {
  std::string ext = extensionFor(kind, rng);
  std::string base = kBases[rng.below(std::size(kBases))];
  char number[16];
  std::snprintf(number, sizeof number, "%zu", serial);
  std::string name;
  uint32_t style = rng.below(100);
  if (style < 3) {
    name = std::string("The ") + base + " Program " + number + "." + ext;  // long name
  } else {
    std::string digits = number;
    size_t room = 8 - std::min<size_t>(8, digits.size());
    name = base.substr(0, std::min(base.size(), room)) + digits;
    if (name.size() > 8) name = name.substr(name.size() - 8);
    name += "." + ext;
  }
  if (style >= 3 && style < 20)
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

int usage() {
  std::fprintf(stderr,
               "usage: gen_collection --out DIR [--files N] [--dirs M] [--seed S]\n"
               "                      [--min-kib A] [--max-kib B] [--flat]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  size_t files = 10000, dirs = 250, minKib = 2, maxKib = 300;
  uint64_t seed = 1;
  bool flat = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--flat") { flat = true; continue; }
    if (!(v = value())) return usage();
    if (a == "--out") out = v;
    else if (a == "--files") files = std::strtoull(v, nullptr, 10);
    else if (a == "--dirs") dirs = std::strtoull(v, nullptr, 10);
    else if (a == "--seed") seed = std::strtoull(v, nullptr, 10);
    else if (a == "--min-kib") minKib = std::strtoull(v, nullptr, 10);
    else if (a == "--max-kib") maxKib = std::strtoull(v, nullptr, 10);
    else return usage();
  }
  if (out.empty() || dirs == 0 || minKib == 0 || maxKib < minKib) return usage();
  if (fs::exists(out)) {
    std::fprintf(stderr, "gen_collection: %s exists already\n", out.c_str());
    return 1;
  }
  Rng rng(seed);

  // The directory tree: each new directory hangs below a random earlier one,
  // at most four levels deep.
  std::vector<fs::path> dirPaths{fs::path(out)};
  std::vector<int> depth{0};
  fs::create_directories(out);
  if (flat) dirs = 1;
  for (size_t i = 1; i < dirs; ++i) {
    size_t parent;
    do parent = rng.below(static_cast<uint32_t>(dirPaths.size()));
    while (depth[parent] >= 4);
    char name[40];
    uint32_t style = rng.below(100);
    if (style < 5) std::snprintf(name, sizeof name, "Games Vol %zu", i);
    else if (style < 25) std::snprintf(name, sizeof name, "dir%05zu", i);
    else std::snprintf(name, sizeof name, "DIR%05zu", i);
    dirPaths.push_back(dirPaths[parent] / name);
    depth.push_back(depth[parent] + 1);
    fs::create_directory(dirPaths.back());
  }

  std::map<std::string, size_t> counts;
  uint64_t bytes = 0;
  for (size_t f = 0; f < files; ++f) {
    Kind kind = pickKind(rng);
    size_t size = pickSize(kind, minKib * 1024, maxKib * 1024, rng);
    size_t variant = 0;
    std::vector<uint8_t> content = makeContent(kind, size, rng, variant);
    const fs::path& dir = dirPaths[rng.below(static_cast<uint32_t>(dirPaths.size()))];
    fs::path path = dir / fileName(kind, f, rng);
    std::ofstream os(path, std::ios::binary);
    os.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!os) {
      std::fprintf(stderr, "gen_collection: cannot write %s\n", path.c_str());
      return 1;
    }
    ++counts[kindName(kind)];
    bytes += size;
  }
  std::printf("%zu files, %zu directories, %.1f MiB in %s\n", files, dirPaths.size(),
              static_cast<double>(bytes) / (1024.0 * 1024.0), out.c_str());
  for (const auto& [name, n] : counts) std::printf("  %-20s %zu\n", name.c_str(), n);
  return 0;
}
