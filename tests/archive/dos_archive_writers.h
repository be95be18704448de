// Writers of the DOS containers the tests need beyond what Debian's tools
// make: ARC members of any method and any lie (arc writes methods 2, 3, 4
// and 8; method 9 is PKARC's, made here by an LZW encoder as compress
// writes it), KWAJ files (no Debian tool writes them), and the heads of the
// formats known by their marks. Also the members of an ARC made elsewhere,
// read by the sizes their headers state.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_test_support.h"

namespace paksniff::archive_test {

// LZW as compress writes it: codes of 9 bits up to `largest`, lowest bit
// first, in groups of as many bytes as the code width; a group is written
// whole when the width grows or the table is cleared. With `clearWhenFull`,
// code 256 clears the table once it is full.
inline std::string compressLzw(const std::string& data, int largest, bool clearWhenFull) {
  std::string out;
  std::string group(16, '\0');
  int width = 9, maxCode = 511;
  const int entries = 1 << largest;
  int nextFree = 257;
  size_t offset = 0;
  bool clearing = false;
  auto emit = [&](int code) {
    for (int i = 0; i < width; ++i) {
      const size_t bit = offset + static_cast<size_t>(i);
      if ((code >> i) & 1) group[bit / 8] = static_cast<char>(group[bit / 8] | (1 << (bit % 8)));
    }
    offset += static_cast<size_t>(width);
    if (offset == static_cast<size_t>(width) * 8) {
      out += group.substr(0, static_cast<size_t>(width));
      group.assign(16, '\0');
      offset = 0;
    }
    if (nextFree > maxCode || clearing) {
      if (offset > 0) out += group.substr(0, static_cast<size_t>(width));
      group.assign(16, '\0');
      offset = 0;
      if (clearing) {
        width = 9;
        maxCode = 511;
        clearing = false;
      } else {
        ++width;
        maxCode = width == largest ? entries : (1 << width) - 1;
      }
    }
  };
  if (data.empty()) return out;
  std::map<std::pair<int, uint8_t>, int> table;
  int current = static_cast<uint8_t>(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(data[i]);
    auto found = table.find({current, c});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (nextFree < entries) {
      table[{current, c}] = nextFree++;
    } else if (clearWhenFull) {
      table.clear();
      nextFree = 257;
      clearing = true;
      emit(256);
    }
    current = c;
  }
  emit(current);
  if (offset > 0) out += group.substr(0, (offset + 7) / 8);
  return out;
}

// ARC's run-length coding as arc writes it: a run of 3 or more as the
// byte, 0x90 and the count; 0x90 itself as 0x90 0.
inline std::string arcRunLengths(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && data[i + run] == data[i] && run < 255) ++run;
    if (data[i] == '\x90') {
      out += std::string("\x90\x00", 2);
      ++i;
      continue;
    }
    out += data[i];
    if (run >= 3) {
      out += '\x90';
      out += static_cast<char>(run);
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

// One member of an ARC written by arcArchive().
struct ArcMember {
  std::string name;
  std::string data;        // original
  int method = 2;          // 1 or 2 stored, 3 packed, 9 squashed; others take `packed`
  std::string packed;      // the compressed bytes of other methods (or given for any)
  int64_t statedSize = -1;    // lies a hostile archive tells
  int64_t statedPacked = -1;
  int64_t statedCrc = -1;
};

inline ArcMember arcMember(std::string name, std::string data, int method, std::string packed = "") {
  ArcMember member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.method = method;
  member.packed = std::move(packed);
  return member;
}

inline std::string arcPacked(const ArcMember& m) {
  if (!m.packed.empty()) return m.packed;
  if (m.method == 3) return arcRunLengths(m.data);
  if (m.method == 9) return compressLzw(m.data, 13, true);
  return m.data;
}

inline std::string arcMemberBytes(const ArcMember& m) {
  const std::string packed = arcPacked(m);
  std::string out = "\x1A";
  out += static_cast<char>(m.method);
  std::string name = m.name.substr(0, 12);
  name.resize(13, '\0');
  out += name;
  put32(out, m.statedPacked >= 0 ? static_cast<uint32_t>(m.statedPacked) : static_cast<uint32_t>(packed.size()));
  put16(out, (1993 - 1980) << 9 | 6 << 5 | 15);  // 1993-06-15
  put16(out, 12 << 11);                           // 12:00
  put16(out, m.statedCrc >= 0 ? static_cast<uint32_t>(m.statedCrc) : lzhCrc16(m.data));
  if (m.method != 1) {
    put32(out, m.statedSize >= 0 ? static_cast<uint32_t>(m.statedSize) : static_cast<uint32_t>(m.data.size()));
  }
  return out + packed;
}

// An ARC of `members`, with its end mark.
inline std::string arcArchive(const std::vector<ArcMember>& members) {
  std::string out;
  for (const ArcMember& m : members) out += arcMemberBytes(m);
  return out + std::string("\x1A\x00", 2);
}

// A member of an ARC as stored: its name, method, sizes, CRC and data.
struct StoredArcMember {
  std::string name;
  int method = 0;
  uint32_t size = 0;
  uint16_t crc = 0;
  std::string packed;
};

inline std::vector<StoredArcMember> arcMembers(const std::string& arc) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(arc[at]) | static_cast<uint8_t>(arc[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<StoredArcMember> found;
  size_t at = 0;
  while (at + 2 <= arc.size() && arc[at] == '\x1A' && arc[at + 1] != 0) {
    StoredArcMember m;
    m.method = static_cast<uint8_t>(arc[at + 1]);
    const size_t header = m.method == 1 ? 25 : 29;
    if (at + header > arc.size()) break;
    m.name = arc.substr(at + 2, 13).c_str();
    const uint32_t packed = u32(at + 15);
    m.crc = static_cast<uint16_t>(u16(at + 23));
    m.size = m.method == 1 ? packed : u32(at + 25);
    if (at + header + packed > arc.size()) break;
    m.packed = arc.substr(at + header, packed);
    found.push_back(m);
    at += header + packed;
  }
  return found;
}

// A KWAJ file: `method`, its data, and the header fields its flags name.
struct KwajFile {
  int method = 0;
  std::string data;            // as the method codes it
  int64_t size = -1;           // the original size (flag 0x01); -1: not given
  std::string name;            // flag 0x08 when given
  std::string extension;       // flag 0x10 when given
  std::string extra;           // flag 0x04 when given
  std::string text;            // flag 0x20 when given
  int64_t statedOffset = -1;   // a lie about where the data starts
};

inline std::string kwajBytes(const KwajFile& k) {
  std::string fields;
  uint16_t flags = 0;
  if (k.size >= 0) {
    flags |= 0x01;
    put32(fields, static_cast<uint32_t>(k.size));
  }
  if (!k.extra.empty()) {
    flags |= 0x04;
    put16(fields, static_cast<uint32_t>(k.extra.size()));
    fields += k.extra;
  }
  if (!k.name.empty()) {
    flags |= 0x08;
    fields += k.name + '\0';
  }
  if (!k.extension.empty()) {
    flags |= 0x10;
    fields += k.extension + '\0';
  }
  if (!k.text.empty()) {
    flags |= 0x20;
    put16(fields, static_cast<uint32_t>(k.text.size()));
    fields += k.text;
  }
  std::string out("KWAJ\x88\xF0\x27\xD1", 8);
  put16(out, static_cast<uint32_t>(k.method));
  put16(out, k.statedOffset >= 0 ? static_cast<uint32_t>(k.statedOffset) : static_cast<uint32_t>(14 + fields.size()));
  put16(out, flags);
  return out + fields + k.data;
}

// MSZIP as KWAJ holds it: the data in blocks of 32 KiB, each "CK" and a
// raw Deflate stream with the block before as its window; with `lengths`,
// each block after its 2-byte length, and a length of 0 at the end.
inline std::string mszip(const std::string& data, bool lengths) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += 32768) {
    const std::string block = data.substr(at, 32768);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    if (at > 0) {
      const std::string window = data.substr(at - std::min<size_t>(at, 32768), std::min<size_t>(at, 32768));
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), static_cast<uInt>(window.size()));
    }
    std::string packed(deflateBound(&z, block.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(block.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    if (lengths) put16(out, static_cast<uint32_t>(packed.size() + 2));
    out += "CK" + packed;
  }
  if (lengths) put16(out, 0);
  return out;
}

// The first bytes of an archive of each format known by its marks, as the
// format's own header begins, padded to `size` bytes.
inline std::map<std::string, std::string> markedHeads(size_t size) {
  std::map<std::string, std::string> heads;
  auto padded = [size](std::string head) {
    head.resize(size, '\x55');
    return head;
  };
  heads["ZOO"] = padded(std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD\x22\0\0\0\xDE\xFF\xFF\xFF\x02\x01\0", 35));
  // One file, version 2, method 1, 0x40 bytes packed.
  heads["HA"] = padded(std::string("HA\x01\x00\x21\x40\x00\x00\x00\x80\x00\x00\x00", 13));
  heads["SQZ"] = padded(std::string("HLSQZ1\x00\x00", 8));
  heads["HYP"] = padded(std::string("\x1AHP%\x00\x00\x00\x00", 8));
  heads["UC2"] = padded(std::string("UC2\x1A\x00\x00\x00\x00", 8));
  heads["ACE"] = padded(std::string("\x00\x00\x1F\x00\x00\x00\x00**ACE**\x14\x14", 16));
  // DWC: files first, the directory and its 27-byte trailer last.
  std::string dwc = padded("");
  dwc.resize(size - 27);
  put16(dwc, 27);
  dwc += '\x22';
  dwc += std::string(13 + 4, '\0');  // the archive's name and time
  put32(dwc, 1);                      // its entries
  dwc += "DWC";
  heads["DWC"] = dwc;
  return heads;
}

}  // namespace paksniff::archive_test
