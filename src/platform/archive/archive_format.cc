#include "platform/archive/archive_format.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "platform/archive/dos_formats.h"
#include "platform/archive/library_decode.h"

namespace paksniff {
namespace {

constexpr size_t kTarBlock = 512;
// How far into a compressed stream a look reads for its first 512 bytes:
// a bzip2 block gives none before the whole of it (up to some 900 KB) is in.
constexpr int64_t kCompressedReach = int64_t{2} << 20;

bool startsWith(const std::vector<uint8_t>& head, size_t at, const char* magic, size_t length) {
  return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

bool lzhHeader(const std::vector<uint8_t>& head) {
  // A level 0/1/2 header: its size, a check byte, then "-lh?-" or "-lz?-"
  // ("-pm?-" for PMarc).
  if (head.size() < 21 || head[2] != '-' || head[6] != '-') return false;
  bool lh = (head[3] == 'l' && (head[4] == 'h' || head[4] == 'z')) ||
            (head[3] == 'p' && head[4] == 'm');
  return lh && head[0] != 0;
}

bool arjHeader(const std::vector<uint8_t>& head) {
  if (!startsWith(head, 0, "\x60\xEA", 2) || head.size() < 4 + 30) return false;
  size_t size = head[2] | (head[3] << 8);
  // The main header: file type 2, its fixed part at least 30 bytes.
  return size >= 30 && size <= 2600 && head[4] >= 30 && head[4 + 6] == 2;
}

// A tar header block: its checksum (the sum of its bytes, the checksum
// field counted as spaces, unsigned or signed as old tars had it) is the
// octal number in that field.
bool tarHeader(const std::vector<uint8_t>& block) {
  if (block.size() < kTarBlock) return false;
  uint32_t stated = 0;
  int digits = 0;
  size_t at = 148;
  while (at < 156 && block[at] == ' ') ++at;
  for (; at < 156 && block[at] >= '0' && block[at] <= '7'; ++at, ++digits) stated = stated * 8 + (block[at] - '0');
  if (digits == 0 || (at < 156 && block[at] != ' ' && block[at] != '\0')) return false;
  uint32_t unsignedSum = 0;
  int32_t signedSum = 0;
  for (size_t i = 0; i < kTarBlock; ++i) {
    const uint8_t byte = i >= 148 && i < 156 ? ' ' : block[i];
    unsignedSum += byte;
    signedSum += static_cast<int8_t>(byte);
  }
  return block[0] != 0 && (stated == unsignedSum || static_cast<int32_t>(stated) == signedSum);
}

// The bytes of a source from its start, in pieces, as far as kCompressedReach.
class SourcePieces : public InputPieces {
 public:
  explicit SourcePieces(ByteSource& source) : source_(source) {}
  std::span<const uint8_t> next() override {
    if (at_ >= kCompressedReach || !source_.readInto(at_, 64 * 1024, piece_)) return {};
    at_ += static_cast<int64_t>(piece_.size());
    return piece_;
  }

 private:
  ByteSource& source_;
  int64_t at_ = 0;
  std::vector<uint8_t> piece_;
};

// The first 512 bytes of a gzip stream (fewer when it gives fewer).
void gunzipStart(InputPieces& input, std::vector<uint8_t>& out) {
  out.assign(kTarBlock, 0);
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    out.clear();
    return;
  }
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (z.avail_out > 0 && rc == Z_OK) {
    if (z.avail_in == 0) {
      std::span<const uint8_t> piece = input.next();
      if (piece.empty()) break;
      z.next_in = const_cast<Bytef*>(piece.data());
      z.avail_in = static_cast<uInt>(piece.size());
    }
    rc = inflate(&z, Z_NO_FLUSH);
  }
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
}

// Whether a gzip, bzip2 or xz stream starts with a tar header: so it is a
// tar, cut short or not.
bool compressedTar(ByteSource& source, const std::vector<uint8_t>& head) {
  SourcePieces pieces(source);
  std::vector<uint8_t> start;
  if (startsWith(head, 0, "\x1F\x8B", 2)) {
    gunzipStart(pieces, start);
  } else if (startsWith(head, 0, "BZh", 3)) {
    bunzip2(pieces, kTarBlock, start);
  } else {
    unxz(pieces, kTarBlock, start);
  }
  return tarHeader(start);
}

bool zipArchive(const std::vector<uint8_t>& head, ByteSource&) {
  return startsWith(head, 0, "PK\3\4", 4) || startsWith(head, 0, "PK\5\6", 4) ||
         startsWith(head, 0, "PK00PK\3\4", 8);
}

bool lzhArchive(const std::vector<uint8_t>& head, ByteSource&) { return lzhHeader(head); }

bool arjArchive(const std::vector<uint8_t>& head, ByteSource&) { return arjHeader(head); }

// 7z, CAB, RAR, tar (a compressed stream when a tar is inside it, or
// another archive libarchive reads through the stream) and ISO 9660.
bool libarchiveArchive(const std::vector<uint8_t>& head, ByteSource& source) {
  if (startsWith(head, 0, "7z\xBC\xAF\x27\x1C", 6) || startsWith(head, 0, "MSCF\0\0\0\0", 8) ||
      startsWith(head, 0, "Rar!\x1A\x07", 6) || startsWith(head, 257, "ustar", 5)) {
    return true;
  }
  if (startsWith(head, 0, "\x1F\x8B\x08", 3) || startsWith(head, 0, "BZh", 3) ||
      startsWith(head, 0, "\xFD" "7zXZ\0", 6)) {
    if (compressedTar(source, head)) return true;
    std::string failure;
    return openLibarchive(std::shared_ptr<ByteSource>(&source, [](ByteSource*) {}), failure) != nullptr;
  }
  std::vector<uint8_t> volume;
  return source.size() >= static_cast<int64_t>(kIsoSniffBytes) &&
         source.readInto(kIsoSniffBytes - 5, 5, volume) && startsWith(volume, 0, "CD001", 5);
}

// clang-format off
const ArchiveFormat kFormats[] = {
  {"ZIP", zipArchive, openZip},
  {"LZH", lzhArchive, openLzh},
  {"ARJ", arjArchive, openArj},
  {"libarchive", libarchiveArchive, openLibarchive},
  {"SZDD", szddFile, openSzdd},
  {"KWAJ", kwajFile, openKwaj},
  {"HYP", hypArchive, notRead<kHyp>},
  {"ARC", arcArchive, openArc},
  {"ZOO", zooArchive, notRead<kZoo>},
  {"HA", haArchive, notRead<kHa>},
  {"SQZ", sqzArchive, notRead<kSqz>},
  {"UC2", uc2Archive, notRead<kUc2>},
  {"ACE", aceArchive, notRead<kAce>},
  {"DWC", dwcArchive, notRead<kDwc>},
};
// clang-format on

}  // namespace

std::span<const ArchiveFormat> archiveFormats() { return kFormats; }

const ArchiveFormat* sniffArchive(ByteSource& source) {
  std::vector<uint8_t> head;
  if (!source.readInto(0, kSniffBytes, head) || head.size() < 4) return nullptr;
  if (startsWith(head, 0, "MZ", 2) || startsWith(head, 0, "ZM", 2)) return nullptr;
  for (const ArchiveFormat& format : kFormats) {
    if (format.recognises(head, source)) return &format;
  }
  return nullptr;
}

}  // namespace paksniff

