// The digests of a file's content that catalogues key on (--hash): SHA-256,
// SHA-1 and MD5 by nettle, CRC-32 by zlib, as lower-case hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shared/features.h"

namespace paksniff {

// Whether this build has the digests (a build without nettle has none).
bool digestsBuiltIn();

// The digests asked for, taken over bytes given in order.
class DigestSet {
 public:
  explicit DigestSet(const std::vector<Digest>& digests);
  ~DigestSet();
  DigestSet(const DigestSet&) = delete;
  DigestSet& operator=(const DigestSet&) = delete;
  void update(const uint8_t* bytes, size_t count);
  // Each digest as lower-case hex, in the order asked.
  std::vector<std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digests of the whole of `file`, read from its start to its end;
// nothing when a read fails.
std::optional<std::vector<std::string>> digestsOfFile(File& file, const std::vector<Digest>& digests);

}  // namespace paksniff
