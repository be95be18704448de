#include "shared/host_text.h"

#include <gtest/gtest.h>

#include "shared/cp437.h"

namespace paksniff {
namespace {

// A plain UTF-8 decoder of one character, independent of the code under test.
char32_t decodeOne(const std::string& s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]) & 0x3Fu; };
  unsigned char lead = static_cast<unsigned char>(s[0]);
  if (s.size() == 2 && (lead & 0xE0) == 0xC0) return ((lead & 0x1Fu) << 6) | b(1);
  if (s.size() == 3 && (lead & 0xF0) == 0xE0) return ((lead & 0x0Fu) << 12) | (b(1) << 6) | b(2);
  return 0;
}

TEST(Cp437ToUtf8, EveryUpperHalfByteBecomesItsCharacter) {
  for (int c = 128; c < 256; ++c) {
    std::string utf8 = cp437ToUtf8(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(decodeOne(utf8), cp437ToUnicode(static_cast<uint8_t>(c))) << "byte " << c;
    // And back again.
    EXPECT_EQ(utf8ToCp437(utf8, '?'), std::string(1, static_cast<char>(c))) << "byte " << c;
  }
}

TEST(Cp437ToUtf8, BoxesAndMarksAndControlBytes) {
  EXPECT_EQ(cp437ToUtf8("\xDA\xC4\xBF\xB3\xC0\xD9"), "┌─┐│└┘");
  EXPECT_EQ(cp437ToUtf8("\xB1\xF0"), "▒≡");
  EXPECT_EQ(cp437ToUtf8("\x80\x9A\xE1\xFF"), "ÇÜß\u00A0");
  EXPECT_EQ(cp437ToUtf8("\x1b[2J A\r\n\a"), "\x1b[2J A\r\n\a");
}

TEST(Utf8ToCp437, MissingCharactersAndBadBytes) {
  struct Case {
    std::string utf8, cp437;
  } cases[] = {
      {"plain *.EXE", "plain *.EXE"},
      {"caf\xC3\xA9", "caf\x82"},
      {"\xE6\x97\xA5", "?"},        // not in the code page
      {"\xF0\x9F\x98\x80", "?"},    // nor outside the basic plane
      {"\xFF\xC3", "??"},           // not UTF-8
      {"\xC0\xAF", "??"},           // overlong
      {"\xED\xA0\x80", "???"},      // surrogate
      {"\xE2\x94", "??"},           // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8, '?'), c.cp437) << c.utf8;
}

}  // namespace
}  // namespace paksniff
