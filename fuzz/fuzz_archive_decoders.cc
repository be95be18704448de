// The decoders of our own over arbitrary bytes: PKZIP 1's, ARJ's, ARC's and
// Microsoft COMPRESS's. Input: one byte choosing the decoder (its low four
// bits) and its variant, two bytes of output size, then the stream. Each
// must stay within its input and deliver at most the size asked for.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "platform/archive/decode.h"

using namespace paksniff;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t choice = data[0];
  const size_t outputSize = static_cast<size_t>(data[1] | (data[2] << 8)) * 4;
  std::span<const uint8_t> stream(data + 3, size - 3);
  std::vector<uint8_t> out;
  switch (choice % 16) {
    case 0: unshrink(stream, outputSize, out); break;
    case 1: unreduce(stream, 1 + (choice >> 4) % 4, outputSize, out); break;
    case 2: explode(stream, (choice & 0x10) != 0, (choice & 0x20) != 0, outputSize, out); break;
    case 3: arjDecode(stream, outputSize, out); break;
    case 4: arjDecodeFast(stream, outputSize, out); break;
    case 5: arcUnpack(stream, outputSize, out); break;
    case 6: arcUnsqueeze(stream, outputSize, out); break;
    case 7: arcUncrunch(stream, outputSize, out); break;
    case 8: arcUnsquash(stream, outputSize, out); break;
    case 9: szddExpand(stream, outputSize, out); break;
    case 10: mszipInflate(stream, outputSize, out); break;
    default: explode(stream, (choice & 0x10) != 0, (choice & 0x20) != 0, outputSize, out); break;
  }
  FUZZ_CHECK(out.size() <= outputSize);
  return 0;
}
