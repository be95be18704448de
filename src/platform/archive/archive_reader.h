// One archive format read: its members listed, and a member's bytes
// decompressed in memory on request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/byte_source.h"

namespace paksniff {

struct ArchiveMember {
  std::string path;  // as stored, in UTF-8; '/' or '\' between components
  bool directory = false;
  int64_t size = 0;         // uncompressed, as stated
  int64_t packedSize = -1;  // compressed, as stated; -1 when the format does not say
  int64_t mtime = 0;        // seconds since the epoch
  bool readOnly = false;
  // Why the member cannot be read at all (encrypted, a method not read
  // here); empty when it can.
  std::string unreadable;
  // What the archive says of how it is kept: the method by the format's
  // name for it ("Deflate", "-lh5-"), and the check value it stores, as
  // lower-case hex of its width ("1a2b3c4d" for a CRC-32, "1a2b" for LZH's
  // CRC-16); empty where the format does not say.
  std::string method;
  std::string storedCheck;
};

// Why a member is not read whose data another member holds too: one fault
// of its archive, which the tree says once for all such members.
inline constexpr char kSharedData[] = "data shared with another member";

// A check value as lower-case hex of `digits` digits.
std::string checkHex(uint32_t value, int digits);

// A member's bytes, as far as they could be had.
struct Extraction {
  std::vector<uint8_t> bytes;
  // Why not all of them (or why they are wrong); empty when they are whole
  // and their check value matched, or when only a prefix was asked for.
  std::string failure;
};

// A member of a reader of our own as its extraction begins: how much of it
// is asked for (`want` bytes: the whole member, or a prefix) and its
// compressed bytes. The compressed size is a claim: no more is read than
// the archive holds, and a prefix takes no more input than `perByte` bytes
// for each byte asked and `slack` more, what the method's longest codes can
// need.
struct PackedMember {
  bool whole = false;
  size_t want = 0;
  std::vector<uint8_t> input;
  bool inputShort = false;  // fewer bytes were there than the archive states
};

// False, with the failure in `result`, when the member cannot be read (it
// was marked unreadable, or its bytes cannot be had).
bool beginExtraction(ByteSource& source, const ArchiveMember& member, int64_t dataPos,
                     uint64_t packed, size_t limit, uint64_t perByte, uint64_t slack,
                     PackedMember& packedMember, Extraction& result);

// A stored member: its bytes as they stand, up to the `want` asked; cut
// short when fewer are there.
bool copyStored(const PackedMember& member, std::vector<uint8_t>& out);

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  virtual const std::vector<ArchiveMember>& members() const = 0;
  // At most `limit` bytes of member `index`, from its start. When `limit`
  // covers the member, its check value is compared. Memory grows with the
  // bytes that arrive, never with a size the archive states.
  virtual Extraction extract(size_t index, size_t limit) = 0;

  // Whether reading one member costs a pass from the archive's start (a
  // stream such as tar.gz or LZH, a solid block): the tree then reads the
  // whole archive once, through extractAll, and keeps what it decoded.
  virtual bool streamed() const { return false; }
  // The format's name where the reader tells it more exactly than its row
  // of the format table ("7z", "ISO 9660"); empty otherwise.
  virtual std::string formatName() const { return {}; }
  // The members whose `wanted` entry is true, in archive order, each as
  // extract(index, limit) gives it, in one pass where the format allows.
  // `take` receives each; when it returns false the pass stops.
  using Taker = std::function<bool(size_t index, Extraction&& got)>;
  virtual void extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take);

  // The archive's own file, for a format whose member takes its name and
  // time from it (a file packed by Microsoft's COMPRESS): the path it is
  // shown by, its name after the last '/', '\\' or '!', and its time.
  virtual void containedIn(std::string_view /*path*/, int64_t /*mtime*/) {}
};

// The local time of a DOS stamp (date in the high half) in seconds since
// the epoch.
int64_t dosStampToSeconds(uint32_t stamp);

// Readers of each format; nullptr, with the reason in `failure`, when the
// bytes are not an archive of it that can be read.
std::unique_ptr<ArchiveReader> openZip(std::shared_ptr<ByteSource> source, std::string& failure);
std::unique_ptr<ArchiveReader> openLzh(std::shared_ptr<ByteSource> source, std::string& failure);
std::unique_ptr<ArchiveReader> openArj(std::shared_ptr<ByteSource> source, std::string& failure);
// 7z, CAB, ISO 9660, tar (plain, gzip, bzip2, xz) and RAR, by libarchive.
std::unique_ptr<ArchiveReader> openLibarchive(std::shared_ptr<ByteSource> source,
                                              std::string& failure);

}  // namespace paksniff
