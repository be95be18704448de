// What the archive tests share: files read and written whole, commands run
// in a shell, ZIP archives written byte by byte (so a test can make any
// archive, a hostile one included), and the built binary run over a tree.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff::archive_test {

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs `command` in a shell; its exit status.
inline int shell(const std::string& command) { return std::system(command.c_str()) == 0 ? 0 : 1; }

inline bool haveTool(const std::string& name) {
  return shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline uint32_t crcOf(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string rawDeflate(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, bytes.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One member of a ZIP written by ZipWriter.
struct ZipMember {
  std::string name;             // stored bytes
  std::string data;             // uncompressed
  uint16_t method = 0;          // 0 stored, 8 deflate; others take `packed` as given
  std::string packed;           // the compressed bytes, for other methods (or given for any)
  uint16_t flags = 0;
  uint8_t madeOn = 0;           // 0: MS-DOS
  uint32_t externalAttributes = 0x20;
  // Lies a hostile archive tells in its central directory.
  int64_t statedSize = -1;
  int64_t statedPacked = -1;
  int64_t statedCrc = -1;
  int64_t statedOffset = -1;  // of the local header, as the directory gives it
  // 1: the sizes and CRC in a data descriptor after the data, with its
  // signature; 2: in one without (flag bit 3 set, none in the local header).
  int descriptor = 0;
};

// How zipArchive lays the archive out around its members.
struct ZipLayout {
  // Bytes before the archive (a self-extractor's program), with the
  // offsets left as the archive alone has them.
  std::string before;
  // ZIP64 end records, the classic record's fields all full.
  bool zip64 = false;
};

inline ZipMember stored(std::string name, std::string data, uint16_t method = 0) {
  ZipMember member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.method = method;
  return member;
}

inline void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

inline std::string zipArchive(const std::vector<ZipMember>& members, const ZipLayout& layout = {}) {
  std::string out = layout.before, central;
  const uint32_t stamp = (static_cast<uint32_t>((1993 - 1980) << 9 | 6 << 5 | 15) << 16) | (12 << 11);
  for (const ZipMember& m : members) {
    std::string packed = !m.packed.empty() ? m.packed : m.method == 0 ? m.data : m.method == 8 ? rawDeflate(m.data) : m.packed;
    uint32_t crc = m.statedCrc >= 0 ? static_cast<uint32_t>(m.statedCrc) : crcOf(m.data);
    uint32_t size = m.statedSize >= 0 ? static_cast<uint32_t>(m.statedSize) : static_cast<uint32_t>(m.data.size());
    uint32_t psize = m.statedPacked >= 0 ? static_cast<uint32_t>(m.statedPacked) : static_cast<uint32_t>(packed.size());
    uint32_t offset = static_cast<uint32_t>(out.size() - layout.before.size());
    const bool later = m.descriptor != 0;
    const uint16_t flags = static_cast<uint16_t>(m.flags | (later ? 8 : 0));
    out += "PK\3\4";
    put16(out, 20);
    put16(out, flags);
    put16(out, m.method);
    put32(out, stamp);
    put32(out, later ? 0 : crc);
    put32(out, later ? 0 : psize);
    put32(out, later ? 0 : size);
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, 0);
    out += m.name;
    out += packed;
    if (later) {
      if (m.descriptor == 1) out += "PK\x07\x08";
      put32(out, crc);
      put32(out, psize);
      put32(out, size);
    }
    central += "PK\1\2";
    put16(central, static_cast<uint32_t>(m.madeOn) << 8 | 20);
    put16(central, 20);
    put16(central, flags);
    put16(central, m.method);
    put32(central, stamp);
    put32(central, crc);
    put32(central, psize);
    put32(central, size);
    put16(central, static_cast<uint32_t>(m.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, m.externalAttributes);
    put32(central, m.statedOffset >= 0 ? static_cast<uint32_t>(m.statedOffset) : offset);
    central += m.name;
  }
  uint32_t centralAt = static_cast<uint32_t>(out.size() - layout.before.size());
  out += central;
  if (layout.zip64) {
    const uint64_t recordAt = out.size() - layout.before.size();
    out += "PK\6\6";
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, members.size());
    put64(out, members.size());
    put64(out, central.size());
    put64(out, centralAt);
    out += "PK\6\7";
    put32(out, 0);
    put64(out, recordAt);
    put32(out, 1);
  }
  out += "PK\5\6";
  put16(out, 0);
  put16(out, 0);
  put16(out, layout.zip64 ? 0xFFFF : static_cast<uint32_t>(members.size()));
  put16(out, layout.zip64 ? 0xFFFF : static_cast<uint32_t>(members.size()));
  put32(out, layout.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
  put32(out, layout.zip64 ? 0xFFFFFFFF : centralAt);
  put16(out, 0);
  return out;
}

// A member's data as its local header gives it, from an archive whose local
// headers carry the sizes (PKZIP 1 wrote them so).
struct LocalMember {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint32_t crc = 0, size = 0;
  std::string packed;
};

inline std::vector<LocalMember> localMembers(const std::string& zip) {
  std::vector<LocalMember> found;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t at = 0;
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\3\4") == 0) {
    LocalMember m;
    m.flags = static_cast<uint16_t>(u16(at + 6));
    m.method = static_cast<uint16_t>(u16(at + 8));
    m.crc = u32(at + 14);
    uint32_t packed = u32(at + 18);
    m.size = u32(at + 22);
    size_t nameLength = u16(at + 26), extraLength = u16(at + 28);
    if ((m.flags & 8) || at + 30 + nameLength + extraLength + packed > zip.size()) break;
    m.name = zip.substr(at + 30, nameLength);
    m.packed = zip.substr(at + 30 + nameLength + extraLength, packed);
    found.push_back(m);
    at += 30 + nameLength + extraLength + packed;
  }
  return found;
}

// Random letters of a 16-letter alphabet, the same for the same seed: they
// pack to about half (so every packer keeps its method for them) and long
// runs of them fill whole blocks.
inline std::string noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>('A' + (seed >> 28));
  }
  return out;
}

// 7-Zip's command (the 7zip package's "7zz", or "7z"); empty when neither
// is installed.
inline std::string sevenZip() {
  if (haveTool("7zz")) return "7zz";
  if (haveTool("7z")) return "7z";
  return "";
}

// `data` as 7-Zip packs it into a ZIP with `method` (its -mm= name: BZip2,
// LZMA, xz), taken from the local header; method 0 and no bytes when 7-Zip
// is absent or cannot.
inline LocalMember sevenZipPacked(const std::string& method, const std::string& data) {
  const std::string tool = sevenZip();
  if (tool.empty()) return {};
  support::TempTree tree("SZ");
  writeWhole(tree.path("DATA.BIN"), data);
  if (shell("cd " + quoted(tree.root()) + " && " + tool + " a -tzip -mm=" + method +
            " -bso0 -bsp0 P.ZIP DATA.BIN") != 0) {
    return {};
  }
  std::vector<LocalMember> found = localMembers(readWhole(tree.path("P.ZIP")));
  return found.size() == 1 ? found[0] : LocalMember{};
}

// A member for zipArchive() with what 7-Zip packed.
inline ZipMember packedMember(std::string name, const std::string& data, const LocalMember& packed) {
  ZipMember member;
  member.name = std::move(name);
  member.data = data;
  member.method = packed.method;
  member.flags = packed.flags;
  member.packed = packed.packed;
  return member;
}

// The built binary run over `args`, its listing in DOS bytes.
inline support::ProcessResult runPaksniff(const std::vector<std::string>& args) {
  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = args;
  setup.args.push_back("--charset=cp437");
  return support::runProcess(setup);
}

// The lines of a listing but its boxes (the directory texts) and blank lines.
inline std::vector<std::string> entryLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    unsigned char first = static_cast<unsigned char>(line[0]);
    // Box drawing characters of code page 437 open every box line.
    if (first >= 0xB3 && first <= 0xDA) continue;
    lines.push_back(line);
  }
  return lines;
}


// One member of an LZH written by lzhArchive(): stored (-lh0-) unless
// `method` and `packed` say otherwise.
struct LzhMember {
  std::string name;
  std::string data;
  int level = 2;                  // header level: 0, 1 or 2
  std::string method = "-lh0-";
  std::string packed;             // the compressed bytes of another method
  int64_t statedSize = -1;        // lies a hostile archive tells
  int64_t statedCrc = -1;
};

inline uint16_t lzhCrc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// A member's header as LHA writes it at `level`: level 0 and 1 with a DOS
// stamp and the byte sum of the header, level 2 with Unix time and the
// name and its directory ('/' in `name`) in extended headers.
inline std::string lzhHeader(const LzhMember& m) {
  const std::string& packed = m.method == "-lh0-" && m.packed.empty() ? m.data : m.packed;
  const uint32_t size = m.statedSize >= 0 ? static_cast<uint32_t>(m.statedSize) : static_cast<uint32_t>(m.data.size());
  const uint16_t crc = m.statedCrc >= 0 ? static_cast<uint16_t>(m.statedCrc) : lzhCrc16(m.data);
  std::string body = m.method;
  put32(body, static_cast<uint32_t>(packed.size()));
  put32(body, size);
  if (m.level == 2) {
    put32(body, 746316000);  // 1993-08-26 in Unix time
    body += '\x20';
    body += '\x02';
    put16(body, crc);
    body += 'U';
    // Extended headers: the directory (0xFF between its components), then
    // the name, each followed by the size of the next.
    std::vector<std::string> extended;
    const size_t slash = m.name.rfind('/');
    if (slash != std::string::npos) {
      std::string directory = "\x02" + m.name.substr(0, slash + 1);
      for (char& ch : directory) ch = ch == '/' ? '\xFF' : ch;
      extended.push_back(directory);
    }
    extended.push_back("\x01" + m.name.substr(slash == std::string::npos ? 0 : slash + 1));
    for (const std::string& e : extended) {
      put16(body, static_cast<uint32_t>(e.size() + 2));
      body += e;
    }
    put16(body, 0);
    std::string header;
    put16(header, static_cast<uint32_t>(body.size() + 2));
    return header + body;
  }
  put32(body, (static_cast<uint32_t>((1993 - 1980) << 9 | 8 << 5 | 26) << 16) | (12 << 11));
  body += '\x20';
  body += static_cast<char>(m.level);
  body += static_cast<char>(m.name.size());
  body += m.name;
  put16(body, crc);
  if (m.level == 1) {
    body += 'M';
    put16(body, 0);
  }
  uint8_t sum = 0;
  for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return std::string(1, static_cast<char>(body.size())) + static_cast<char>(sum) + body;
}

inline std::string lzhMemberBytes(const LzhMember& m) {
  return lzhHeader(m) + (m.method == "-lh0-" && m.packed.empty() ? m.data : m.packed);
}

// An LZH of `members`, with the zero byte that ends an archive unless
// `endMark` is false.
inline std::string lzhArchive(const std::vector<LzhMember>& members, bool endMark = true) {
  std::string out;
  for (const LzhMember& m : members) out += lzhMemberBytes(m);
  if (endMark) out += '\0';
  return out;
}

// The members of an LZH as stored (header and data), by the sizes their
// headers state, up to the end mark; for archives made elsewhere.
inline std::vector<std::string> lzhRecords(const std::string& lzh) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(lzh[at]) | static_cast<uint8_t>(lzh[at + 1]) << 8); };
  std::vector<std::string> records;
  size_t at = 0;
  while (at + 22 <= lzh.size() && lzh[at] != 0) {
    const uint8_t level = static_cast<uint8_t>(lzh[at + 20]);
    size_t header = level == 2 ? u16(at) : static_cast<size_t>(static_cast<uint8_t>(lzh[at])) + 2;
    size_t packed = u16(at + 7) | u16(at + 9) << 16;
    if (level == 1) {
      // Extended headers follow the basic one; the stated size counts them.
      for (size_t next = u16(at + header - 2); next != 0 && at + header + next <= lzh.size(); next = u16(at + header - 2)) {
        header += next;
        packed -= next;
      }
    }
    if (at + header + packed > lzh.size()) break;
    records.push_back(lzh.substr(at, header + packed));
    at += header + packed;
  }
  return records;
}

}  // namespace paksniff::archive_test
