// bzip2, LZMA and xz by libbz2 and liblzma: the input fed as the decoder
// asks for it, the output grown towards the size asked for and no further.
#include "platform/archive/library_decode.h"

#include <bzlib.h>
#include <lzma.h>

#include <cstdlib>
#include <cstring>

namespace paksniff {
namespace {

// The LZMA properties: lc, lp and pb in one byte, the dictionary size.
constexpr size_t kLzmaProperties = 5;
// No library takes more than this at one call.
constexpr size_t kMaxCall = size_t{1} << 30;

// The pieces of the input, with what is left of the current one.
class Feed {
 public:
  explicit Feed(InputPieces& input) : input_(input) {}
  // The next bytes for the decoder; empty at the end of the input.
  std::span<const uint8_t> take() {
    if (!fill()) return {};
    std::span<const uint8_t> out = pending_.first(std::min(pending_.size(), kMaxCall));
    pending_ = pending_.subspan(out.size());
    return out;
  }
  // The next `count` bytes into `to`; false when the input ends first.
  bool read(uint8_t* to, size_t count) {
    while (count > 0) {
      if (!fill()) return false;
      size_t n = std::min(count, pending_.size());
      std::memcpy(to, pending_.data(), n);
      pending_ = pending_.subspan(n);
      to += n;
      count -= n;
    }
    return true;
  }

 private:
  bool fill() {
    if (pending_.empty() && !ended_) {
      pending_ = input_.next();
      ended_ = pending_.empty();
    }
    return !pending_.empty();
  }
  InputPieces& input_;
  std::span<const uint8_t> pending_;
  bool ended_ = false;
};

// Room for the next output: `out` grows in doubling steps up to
// `outputSize`, so a stated size beyond the data costs no more than the data.
void makeRoom(std::vector<uint8_t>& out, size_t produced, size_t outputSize) {
  if (produced < out.size()) return;
  out.resize(std::min(outputSize, std::max<size_t>(produced * 2, size_t{64} << 10)));
}

// Runs an initialised liblzma decoder to `outputSize` bytes, then ends it.
DecodeStatus runLzma(lzma_stream& s, Feed& feed, size_t outputSize, std::vector<uint8_t>& out) {
  size_t produced = 0;
  lzma_action action = LZMA_RUN;
  lzma_ret rc = LZMA_OK;
  while (produced < outputSize) {
    if (s.avail_in == 0 && action == LZMA_RUN) {
      std::span<const uint8_t> bytes = feed.take();
      if (bytes.empty()) action = LZMA_FINISH;
      s.next_in = bytes.data();
      s.avail_in = bytes.size();
    }
    makeRoom(out, produced, outputSize);
    s.next_out = out.data() + produced;
    s.avail_out = std::min(out.size() - produced, kMaxCall);
    rc = lzma_code(&s, action);
    produced = static_cast<size_t>(s.next_out - out.data());
    if (rc != LZMA_OK) break;
  }
  lzma_end(&s);
  out.resize(produced);
  if (produced == outputSize) return DecodeStatus::complete;
  // LZMA_BUF_ERROR: the input ended, finished, without progress.
  if (rc == LZMA_STREAM_END || rc == LZMA_BUF_ERROR) return DecodeStatus::cutShort;
  return DecodeStatus::corrupt;
}

}  // namespace

bool libraryDecodersBuiltIn() { return true; }

DecodeStatus bunzip2(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  bz_stream s{};
  // small = 0: the fast decoder, some 4 MB for a 900 KB block.
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return DecodeStatus::corrupt;
  Feed feed(input);
  bool inputEnded = false;
  size_t produced = 0;
  DecodeStatus status = DecodeStatus::complete;
  while (produced < outputSize) {
    if (s.avail_in == 0 && !inputEnded) {
      std::span<const uint8_t> bytes = feed.take();
      inputEnded = bytes.empty();
      // libbz2 never writes through next_in.
      s.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
      s.avail_in = static_cast<unsigned>(bytes.size());
    }
    makeRoom(out, produced, outputSize);
    const size_t before = produced;
    const unsigned inBefore = s.avail_in;
    s.next_out = reinterpret_cast<char*>(out.data() + produced);
    s.avail_out = static_cast<unsigned>(std::min(out.size() - produced, kMaxCall));
    int rc = BZ2_bzDecompress(&s);
    produced = static_cast<size_t>(reinterpret_cast<uint8_t*>(s.next_out) - out.data());
    if (rc == BZ_STREAM_END) {
      status = DecodeStatus::cutShort;
      break;
    }
    if (rc != BZ_OK) {
      status = DecodeStatus::corrupt;
      break;
    }
    // Nothing in, nothing out: the input is spent in the middle of the stream.
    if (produced == before && s.avail_in == inBefore) {
      status = inputEnded ? DecodeStatus::cutShort : DecodeStatus::corrupt;
      break;
    }
  }
  BZ2_bzDecompressEnd(&s);
  out.resize(produced);
  return produced == outputSize ? DecodeStatus::complete : status;
}

DecodeStatus unlzmaZip(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  Feed feed(input);
  uint8_t header[4];
  uint8_t properties[kLzmaProperties];
  if (!feed.read(header, sizeof header)) return DecodeStatus::cutShort;
  if ((header[2] | (header[3] << 8)) != kLzmaProperties) return DecodeStatus::corrupt;
  if (!feed.read(properties, sizeof properties)) return DecodeStatus::cutShort;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, properties, sizeof properties) != LZMA_OK) {
    return DecodeStatus::corrupt;
  }
  // No match reaches back beyond the start of the output, so a dictionary
  // the size of the output asked for decodes the same as the stated one.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(
      std::min<uint64_t>(options->dict_size, std::max<uint64_t>(outputSize, LZMA_DICT_SIZE_MIN)));
  lzma_stream s{};
  bool ready = lzma_raw_decoder_memusage(filters) <= kLibraryDecoderMemory &&
               lzma_raw_decoder(&s, filters) == LZMA_OK;
  std::free(filters[0].options);
  if (!ready) {
    lzma_end(&s);
    return DecodeStatus::corrupt;
  }
  return runLzma(s, feed, outputSize, out);
}

DecodeStatus unxz(InputPieces& input, size_t outputSize, std::vector<uint8_t>& out) {
  out.clear();
  if (outputSize == 0) return DecodeStatus::complete;
  lzma_stream s{};
  if (lzma_stream_decoder(&s, kLibraryDecoderMemory, 0) != LZMA_OK) {
    lzma_end(&s);
    return DecodeStatus::corrupt;
  }
  Feed feed(input);
  return runLzma(s, feed, outputSize, out);
}

}  // namespace paksniff
