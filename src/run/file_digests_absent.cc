// A build without nettle: --hash is refused, so nothing here is reached.
#include "run/file_digests.h"

namespace paksniff {

bool digestsBuiltIn() { return false; }

struct DigestSet::State {};

DigestSet::DigestSet(const std::vector<Digest>&) : state_(std::make_unique<State>()) {}
DigestSet::~DigestSet() = default;
void DigestSet::update(const uint8_t*, size_t) {}
std::vector<std::string> DigestSet::finish() { return {}; }

std::optional<std::vector<std::string>> digestsOfFile(File&, const std::vector<Digest>&) {
  return std::nullopt;
}

}  // namespace paksniff
