/*
 * Computes the requested digests in one pass over a file, however many are asked for.
 * digestsOfFile rewinds the file and feeds it block by block to a DigestSet, which keeps a running
 * state per algorithm and turns the states into hex at the end. Blocks must arrive in file order,
 * and finish comes after the last of them.
 */
#include "run/file_digests.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <zlib.h>

#include <algorithm>

namespace paksniff {
namespace {

std::string hexOf(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace

bool digestsBuiltIn() { return true; }

// Defined here so that the header needs neither nettle nor zlib.
struct DigestSet::State {
  std::vector<Digest> digests;
  sha256_ctx sha256{};
  sha1_ctx sha1{};
  md5_ctx md5{};
  uLong crc = 0;
};

DigestSet::DigestSet(const std::vector<Digest>& digests) : state_(std::make_unique<State>()) {
  state_->digests = digests;
  sha256_init(&state_->sha256);
  sha1_init(&state_->sha1);
  md5_init(&state_->md5);
  // With a null buffer zlib returns the starting value of the checksum.
  state_->crc = crc32(0L, Z_NULL, 0);
}

// The destructor stands where State is complete, since unique_ptr needs the full type to delete
// it.
DigestSet::~DigestSet() = default;

void DigestSet::update(const uint8_t* bytes, size_t count) {
  for (Digest digest : state_->digests) {
    switch (digest) {
      case Digest::sha256: sha256_update(&state_->sha256, count, bytes); break;
      case Digest::sha1: sha1_update(&state_->sha1, count, bytes); break;
      case Digest::md5: md5_update(&state_->md5, count, bytes); break;
      case Digest::crc32: {
        // zlib takes at most 4 GiB at a time.
        for (size_t done = 0; done < count;) {
          // Pieces of 1 GiB fit zlib's uInt length; each continues from the checksum of the one
          // before, so 2.5 GiB takes three rounds.
          const uInt chunk = static_cast<uInt>(std::min<size_t>(count - done, 1u << 30));
          state_->crc = crc32(state_->crc, bytes + done, chunk);
          done += chunk;
        }
        break;
      }
    }
  }
}

std::vector<std::string> DigestSet::finish() {
  std::vector<std::string> hex;
  for (Digest digest : state_->digests) {
    // Sized for SHA-256, the longest of these digests, so the shorter ones fit as well.
    uint8_t out[SHA256_DIGEST_SIZE];
    switch (digest) {
      case Digest::sha256:
        sha256_digest(&state_->sha256, SHA256_DIGEST_SIZE, out);
        hex.push_back(hexOf(out, SHA256_DIGEST_SIZE));
        break;
      case Digest::sha1:
        sha1_digest(&state_->sha1, SHA1_DIGEST_SIZE, out);
        hex.push_back(hexOf(out, SHA1_DIGEST_SIZE));
        break;
      case Digest::md5:
        md5_digest(&state_->md5, MD5_DIGEST_SIZE, out);
        hex.push_back(hexOf(out, MD5_DIGEST_SIZE));
        break;
      case Digest::crc32: {
        const uint32_t crc = static_cast<uint32_t>(state_->crc);
        // Shifts put the highest byte first whatever the host's byte order: 0xCBF43926 gives
        // "cbf43926".
        const uint8_t big[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
        hex.push_back(hexOf(big, 4));
        break;
      }
    }
  }
  return hex;
}

std::optional<std::vector<std::string>> digestsOfFile(File& file, const std::vector<Digest>& digests) {
  constexpr size_t kChunk = 256 * 1024;
  std::vector<uint8_t> buffer(kChunk);
  DigestSet set(digests);
  // The file may already have been read for classification, so its position is not assumed to be
  // the start.
  if (!file.seek(0)) return std::nullopt;
  for (;;) {
    const int64_t n = file.read(buffer.data(), buffer.size());
    // A failure part-way discards everything, so a digest of partial content is never returned. A
    // short read is no failure: just the bytes received are hashed, and reading goes on until 0.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    set.update(buffer.data(), static_cast<size_t>(n));
  }
  return set.finish();
}

}  // namespace paksniff
