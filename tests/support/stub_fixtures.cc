/*
 * Builds program files around given code: a hex pattern becomes bytes, which are laid over a blank
 * COM image or over a plain EXE whose header fields are set to lead to the wanted entry point.
 */
#include "support/stub_fixtures.h"

#include "fixtures/program_files.h"

namespace paksniff::fixtures {

namespace {

constexpr size_t kHeaderBytes = 32;  // plainExe's header of two paragraphs

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::string stubBytes(std::string_view pattern, char filler) {
  std::string bytes;
  for (size_t i = 0; i + 1 < pattern.size(); i += 3) {
    if (pattern[i] == '?') {
      bytes += filler;
    } else {
      bytes += static_cast<char>(hexDigit(pattern[i]) * 16 + hexDigit(pattern[i + 1]));
    }
  }
  return bytes;
}

std::string withEntryFields(std::string exe, uint16_t headerParagraphs, uint16_t cs, uint16_t ip) {
  exe = withWord(std::move(exe), 0x08, headerParagraphs);
  exe = withWord(std::move(exe), 0x14, ip);
  return withWord(std::move(exe), 0x16, cs);
}

std::string exeWithCode(std::string_view code, size_t entry, ptrdiff_t codeOffset, size_t size) {
  std::string file = plainExe(size);
  // CS:IP counts from the end of the header: entry 100 is image offset 68, so CS 4 and IP 4.
  size_t image = entry - kHeaderBytes;
  file = withEntryFields(std::move(file), 2, static_cast<uint16_t>(image / 16),
                         static_cast<uint16_t>(image % 16));
  file = withBytes(std::move(file), static_cast<size_t>(static_cast<ptrdiff_t>(entry) + codeOffset),
                   code);
  return file;
}

std::string comWithCode(std::string_view code, size_t size) {
  std::string file(size, '\0');
  return withBytes(std::move(file), 0, code);
}

}  // namespace paksniff::fixtures
