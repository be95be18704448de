// Makers of small DOS program files whose entry point holds a decompressor
// stub, for the tests of the deep classification. The stub comes as a
// pattern text ("8C C0 ?? 05": hex byte pairs, "??" any byte), so the
// files follow the code fingerprints they are made for. Standard library
// only, like the other fixture makers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace paksniff::fixtures {

// The bytes `pattern` stands for, with `filler` for every wildcard.
std::string stubBytes(std::string_view pattern, char filler = '\x5A');

// `exe` with the entry point fields set: header paragraphs, CS and IP.
std::string withEntryFields(std::string exe, uint16_t headerParagraphs, uint16_t cs, uint16_t ip);

// An EXE of `size` bytes (plainExe: a 32-byte header declaring that size)
// whose entry point, at file offset `entry` (at least 32), is reached by
// CS:IP, with `code` written at file offset `entry + codeOffset`.
std::string exeWithCode(std::string_view code, size_t entry, ptrdiff_t codeOffset = 0,
                        size_t size = 1024);

// A COM image of `size` bytes beginning with `code`, zeros after it.
std::string comWithCode(std::string_view code, size_t size = 512);

}  // namespace paksniff::fixtures
