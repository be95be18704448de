// Implode in all four of its forms (a 4K or 8K window, two or three trees):
// a small encoder here writes each, with trees in which every value has the
// same length, and both unzip and our decoder must give the bytes back. Real
// PKZIP 1.1 archives hold only two of the forms.
#include <gtest/gtest.h>

#include "archive/archive_test_support.h"
#include "platform/archive/decode.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

using archive_test::quoted;
using archive_test::readWhole;
using archive_test::shell;

// Bits least significant first, as Implode reads them.
struct LsbWriter {
  std::string out;
  uint64_t held = 0;
  int count = 0;
  void put(uint32_t value, int bits) {
    held |= static_cast<uint64_t>(value) << count;
    count += bits;
    while (count >= 8) {
      out += static_cast<char>(held & 0xFF);
      held >>= 8;
      count -= 8;
    }
  }
  // A tree's code, its first bit the code's highest.
  void code(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1, 1);
  }
  std::string finish() {
    if (count > 0) out += static_cast<char>(held & 0xFF);
    held = 0;
    count = 0;
    return out;
  }
};

// A tree of `values` values (a multiple of 16), each `bits` long: in such a
// tree value v has the code values - 1 - v.
void flatTree(std::string& out, int values, int bits) {
  out += static_cast<char>(values / 16 - 1);
  for (int i = 0; i < values / 16; ++i) out += static_cast<char>(0xF0 | (bits - 1));
}

std::string implode(const std::string& data, bool eightK, bool threeTrees) {
  const int lowBits = eightK ? 7 : 6;
  const size_t window = eightK ? 8192 : 4096;
  const size_t shortest = threeTrees ? 3 : 2;
  const size_t longest = shortest + 63 + 255;
  std::string trees;
  if (threeTrees) flatTree(trees, 256, 8);
  flatTree(trees, 64, 6);  // lengths
  flatTree(trees, 64, 6);  // distances
  LsbWriter w;
  w.out = trees;
  for (size_t at = 0; at < data.size();) {
    size_t bestLength = 0, bestDistance = 0;
    for (size_t distance = 1; distance <= window && distance <= at; ++distance) {
      size_t length = 0;
      while (at + length < data.size() && length < longest &&
             data[at + length] == data[at + length - distance]) {
        ++length;
      }
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
      }
    }
    if (bestLength < shortest) {
      w.put(1, 1);
      uint8_t byte = static_cast<uint8_t>(data[at]);
      if (threeTrees) {
        w.code(255 - byte, 8);
      } else {
        w.put(byte, 8);
      }
      ++at;
      continue;
    }
    w.put(0, 1);
    size_t d = bestDistance - 1;
    w.put(static_cast<uint32_t>(d & ((1u << lowBits) - 1)), lowBits);
    w.code(static_cast<uint32_t>(63 - (d >> lowBits)), 6);
    size_t length = bestLength - shortest;
    if (length < 63) {
      w.code(static_cast<uint32_t>(63 - length), 6);
    } else {
      w.code(0, 6);
      w.put(static_cast<uint32_t>(length - 63), 8);
    }
    at += bestLength;
  }
  return w.finish();
}

// Text with short and long repeats, near and far back.
std::string payload() {
  std::string data;
  for (int i = 0; i < 300; ++i) data += "paksniff " + std::to_string(i * 7 % 13) + "; ";
  data += std::string(400, 'A');
  for (int i = 0; i < 9000; ++i) data += static_cast<char>((i * 131 + i / 97) & 0xFF);
  data += data.substr(0, 5000);
  return data;
}

TEST(ImplodeForms, EachFormDecodesAsUnzipDecodesIt) {
  const std::string data = payload();
  for (bool eightK : {false, true}) {
    for (bool threeTrees : {false, true}) {
      SCOPED_TRACE(std::string(eightK ? "8K" : "4K") + (threeTrees ? ", three trees" : ", two trees"));
      const std::string packed = implode(data, eightK, threeTrees);
      std::vector<uint8_t> got;
      std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(packed.data()), packed.size());
      ASSERT_EQ(explode(in, eightK, threeTrees, data.size(), got), DecodeStatus::complete);
      EXPECT_EQ(std::string(got.begin(), got.end()), data);

      if (!archive_test::haveTool("unzip")) continue;
      archive_test::ZipMember member;
      member.name = "DATA.TXT";
      member.data = data;
      member.method = 6;
      member.packed = packed;
      member.flags = static_cast<uint16_t>((eightK ? 2 : 0) | (threeTrees ? 4 : 0));
      support::TempTree tree("IM");
      tree.file("F.ZIP", archive_test::zipArchive({member}));
      ASSERT_EQ(shell("cd " + quoted(tree.root()) + " && unzip -qq -o F.ZIP"), 0);
      EXPECT_EQ(readWhole(tree.path("DATA.TXT")), data);
    }
  }
}

}  // namespace
}  // namespace paksniff
