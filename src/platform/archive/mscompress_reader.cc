// Files packed by Microsoft's COMPRESS for installers (SETUP.EX_, *.DL_):
// each is an archive of one member, the file expanded. COMPRESS names the
// packed file as the original but for its last letter, which is '_'; the
// member takes the container's name with that letter back where the file
// keeps it (SZDD's kept letter, KWAJ's stored name and extension), else
// the container's name as it is, and the container's time.
//
// SZDD: the 8-byte mark, the method 'A', the kept letter (0 for none), the
// original size (4 bytes), then the data.
// KWAJ: the 8-byte mark, the method (2 bytes: 0 stored, 1 XOR 0xFF, 2
// SZDD's coding, 3 LZH, 4 MSZIP), the data's offset (2), a flags word (2),
// then the fields the flags name, in order: 0x01 the original size (4),
// 0x02 2 bytes, 0x04 a 2-byte length and that many bytes, 0x08 the name
// (NUL-terminated, at most 8 characters), 0x10 the extension (at most 3),
// 0x20 a 2-byte length and that much text.
#include <algorithm>
#include <cstring>

#include "platform/archive/decode.h"
#include "platform/archive/dos_formats.h"
#include "shared/host_text.h"

namespace paksniff {
namespace {

constexpr char kSzddMark[] = "SZDD\x88\xF0\x27\x33";
constexpr char kKwajMark[] = "KWAJ\x88\xF0\x27\xD1";
constexpr size_t kMarkBytes = 8;
constexpr size_t kSzddHeader = 14;
constexpr size_t kKwajHeader = 14;
// The size of a KWAJ file that does not state it is had by decoding it, as
// far as one byte past the most the tree reads of a member (64 MiB).
constexpr size_t kUnstatedReach = (size_t{64} << 20) + 1;

enum class Coding { stored, xored, szdd, mszip, none };

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

bool marked(const std::vector<uint8_t>& head, const char* mark) {
  return head.size() >= kMarkBytes && std::memcmp(head.data(), mark, kMarkBytes) == 0;
}

// The name after the last '/', '\' or '!' of a shown path.
std::string_view lastName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\!");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

DecodeStatus decode(Coding coding, std::span<const uint8_t> input, size_t want, std::vector<uint8_t>& out) {
  switch (coding) {
    case Coding::szdd: return szddExpand(input, want, out);
    case Coding::mszip: return mszipInflate(input, want, out);
    default: break;
  }
  out.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(std::min(want, input.size())));
  if (coding == Coding::xored) {
    for (uint8_t& byte : out) byte ^= 0xFF;
  }
  return out.size() == want ? DecodeStatus::complete : DecodeStatus::cutShort;
}

class CompressedFile : public ArchiveReader {
 public:
  explicit CompressedFile(std::shared_ptr<ByteSource> source) : source_(std::move(source)) {}

  bool openSzdd(std::string& failure) {
    std::vector<uint8_t> head;
    if (!source_->readInto(0, kSzddHeader, head)) {
      failure = "cannot read the archive";
      return false;
    }
    if (head.size() < kSzddHeader || !marked(head, kSzddMark)) {
      failure = "truncated";
      return false;
    }
    coding_ = Coding::szdd;
    dataPos_ = kSzddHeader;
    kept_ = static_cast<char>(head[9]);
    member_.size = le32(&head[10]);
    member_.method = "SZDD";
    if (head[8] != 'A') {
      // Methods are letters; another byte is told by its number.
      const std::string method = head[8] > 0x20 && head[8] < 0x7F ? std::string(1, static_cast<char>(head[8]))
                                                                  : std::to_string(head[8]);
      coding_ = Coding::none;
      member_.method = "SZDD method " + method;
      member_.unreadable = "compression method " + method + " not read here";
    }
    finish();
    return true;
  }

  bool openKwaj(std::string& failure) {
    std::vector<uint8_t> head;
    if (!source_->readInto(0, kKwajHeader, head)) {
      failure = "cannot read the archive";
      return false;
    }
    if (head.size() < kKwajHeader || !marked(head, kKwajMark)) {
      failure = "truncated";
      return false;
    }
    const uint32_t method = le16(&head[8]);
    dataPos_ = le16(&head[10]);
    const uint32_t flags = le16(&head[12]);
    int64_t at = kKwajHeader;
    bool sized = false;
    // Each field is read where the one before ends; none may reach past
    // the data's start.
    auto field = [&](size_t count, std::vector<uint8_t>& bytes) {
      if (!source_->readInto(at, count, bytes) || bytes.size() < count) return false;
      at += static_cast<int64_t>(count);
      return at <= dataPos_;
    };
    auto text = [&](size_t most, std::string& into) {
      std::vector<uint8_t> bytes;
      if (!source_->readInto(at, most + 1, bytes)) return false;
      const auto end = std::find(bytes.begin(), bytes.end(), 0);
      if (end == bytes.end()) return false;
      into = cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<size_t>(end - bytes.begin())));
      at += end - bytes.begin() + 1;
      return at <= dataPos_;
    };
    std::vector<uint8_t> bytes;
    bool good = true;
    if (good && (flags & 0x01)) {
      good = field(4, bytes);
      if (good) member_.size = le32(bytes.data());
      sized = good;
    }
    if (good && (flags & 0x02)) good = field(2, bytes);
    if (good && (flags & 0x04)) good = field(2, bytes) && field(le16(bytes.data()), bytes);
    if (good && (flags & 0x08)) good = named_ = text(8, name_);
    if (good && (flags & 0x10)) good = extended_ = text(3, extension_);
    if (good && (flags & 0x20)) good = field(2, bytes) && field(le16(bytes.data()), bytes);
    if (!good || dataPos_ < at || dataPos_ > source_->size()) {
      failure = "damaged header";
      return false;
    }
    static const char* const kNames[] = {"Stored", "XOR", "SZDD", "LZH", "MSZIP"};
    member_.method = method < 5 ? kNames[method] : "KWAJ method " + std::to_string(method);
    const Coding codings[] = {Coding::stored, Coding::xored, Coding::szdd, Coding::none, Coding::mszip};
    coding_ = method < 5 ? codings[method] : Coding::none;
    if (coding_ == Coding::none) {
      member_.unreadable = "compression method " + std::to_string(method) + " not read here";
    } else if (!sized) {
      // Decoded to learn its size, within a reach, for nothing else.
      std::vector<uint8_t> out;
      extractWithin(kUnstatedReach, out);
      member_.size = static_cast<int64_t>(out.size());
    }
    finish();
    return true;
  }

  const std::vector<ArchiveMember>& members() const override { return members_; }

  void containedIn(std::string_view path, int64_t mtime) override {
    members_[0].path = expandedName(lastName(path));
    members_[0].mtime = mtime;
  }

  Extraction extract(size_t, size_t limit) override {
    const ArchiveMember& member = members_[0];
    if (!member.unreadable.empty()) return {{}, member.unreadable};
    const size_t want = static_cast<size_t>(std::min<int64_t>(member.size, static_cast<int64_t>(limit)));
    std::vector<uint8_t> out;
    Extraction got = extractWithin(want, out);
    got.bytes = std::move(out);
    return got;
  }

 private:
  void finish() {
    member_.packedSize = std::max<int64_t>(source_->size() - dataPos_, 0);
    member_.path = expandedName("");
    members_.push_back(member_);
  }

  // The expanded file's name, in a container named `container`.
  std::string expandedName(std::string_view container) const {
    std::string name(container);
    if (named_ || extended_) {
      const size_t dot = name.rfind('.');
      std::string base = named_ && !name_.empty() ? name_ : name.substr(0, dot);
      return extended_ && !extension_.empty() ? base + "." + extension_ : base;
    }
    if (name.empty()) name.push_back('_');
    if (kept_ != 0 && name.back() == '_') {
      // The letter in the case of the container's name.
      const bool lower = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                         std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
      char letter = kept_;
      if (lower && letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
      name.pop_back();
      name += cp437ToUtf8(std::string_view(&letter, 1));
    }
    return name;
  }

  // The first `want` bytes of the expanded file into `out`, and why not.
  Extraction extractWithin(size_t want, std::vector<uint8_t>& out) {
    Extraction result;
    // The rest of the file is the data; a prefix needs no more than the
    // coding can take for it.
    const int64_t rest = std::max<int64_t>(source_->size() - dataPos_, 0);
    const size_t inputBytes = static_cast<size_t>(std::min<int64_t>(rest, static_cast<int64_t>(std::min<size_t>(want, SIZE_MAX / 4) * 2 + 4096)));
    std::vector<uint8_t> input;
    if (!source_->readInto(dataPos_, inputBytes, input)) {
      result.failure = "cannot read the compressed data";
      return result;
    }
    const DecodeStatus status = decode(coding_, input, want, out);
    if (status != DecodeStatus::complete) {
      result.failure = decodeFailure(status);
    }
    return result;
  }

  std::shared_ptr<ByteSource> source_;
  ArchiveMember member_;
  std::vector<ArchiveMember> members_;
  Coding coding_ = Coding::stored;
  int64_t dataPos_ = 0;
  char kept_ = 0;
  bool named_ = false, extended_ = false;
  std::string name_, extension_;
};

}  // namespace

bool szddFile(const std::vector<uint8_t>& head, ByteSource&) { return marked(head, kSzddMark); }
bool kwajFile(const std::vector<uint8_t>& head, ByteSource&) { return marked(head, kKwajMark); }

std::unique_ptr<ArchiveReader> openSzdd(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<CompressedFile>(std::move(source));
  if (!reader->openSzdd(failure)) return nullptr;
  return reader;
}

std::unique_ptr<ArchiveReader> openKwaj(std::shared_ptr<ByteSource> source, std::string& failure) {
  auto reader = std::make_unique<CompressedFile>(std::move(source));
  if (!reader->openKwaj(failure)) return nullptr;
  return reader;
}

}  // namespace paksniff
