#include "detect/code_fingerprints.h"

#include "detect/catalogue.h"

namespace paksniff {

namespace {

constexpr ProgramForm kExe = ProgramForm::exe;
constexpr ProgramForm kCom = ProgramForm::com;

// PKLITE keeps its version word at 0x1C of the EXE header; in a COM image
// it stands right after the stub, before the copyright text.
constexpr int16_t kExeVersionWord = 0x1C;
constexpr int16_t kComVersionWord = 0x2C;
constexpr int16_t kComVersionWordLong = 0x2E;  // the stub one instruction longer

// The stub EXEPACK 3.65 and 4.00 share, from the "RB" of its header.
constexpr const char* kExepack365Stub =
    "52 42 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD F3 A4 "
    "50 B8 32 00 50 CB 8C C3 8C D8 48 8E D8 8E C0 BF 0F 00 B9 10 00 B0 FF F3 AE 47 8B F7 8B C3 "
    "48 8E C0 BF 0F 00 B1 04 8B C6 F7 D0 D3 E8 74 0A 8C DA 2B D0 8E DA 81 CE F0 FF";

// WWPACK's mark in the EXE header.
constexpr int16_t kWwpackMarkAt = 0x1C;
constexpr std::string_view kWwpackMark = "WWP ";

}  // namespace

// Scanned in order, first match wins. Bytes that differ between programs
// packed by the same stub (sizes, segment counts, addresses of the packed
// data) are wildcards; everything else is the stub's own code, and for
// PKLITE's EXE stubs the start of its "Not enough memory" message.
// clang-format off
constexpr std::array<CodeFingerprint, kCodeFingerprints> CodeFingerprints = {{
  // LZEXE: copies itself up (push es; push cs; pop ds; mov cx,[000C] ...),
  // 0.90 with a checksum loop, 0.91 with a far return into the copy, 0.91e
  // with a push ax in front.
  {"LZEXE 0.90", 1, kExe, 0,
   "06 0E 1F 8B 0E 0C 00 8B F1 4E 89 F7 8C DB 03 1E 0A 00 8E C3 B4 00 31 ED FD AC 01 C5 AA "
   "E2 FA 8B 16 0E 00 8A C2 29 C5 8A C6 29 C5 39 D5 74 0C BA ?? ?? B4 09 CD 21 B8 FF 4C CD 21",
   "0.90"},
  {"LZEXE 0.91", 1, kExe, 0,
   "06 0E 1F 8B 0E 0C 00 8B F1 4E 89 F7 8C DB 03 1E 0A 00 8E C3 FD F3 A4 53 B8 2B 00 50 CB "
   "2E 8B 2E 08 00 8C DA 89 E8 3D 00 10 76 03 B8 00 10 29 C5 29 C2 29 C3 8E DA 8E C3 B1 03 "
   "D3 E0 89 C1 D1 E0",
   "0.91"},
  {"LZEXE 0.91e", 1, kExe, 0,
   "50 06 0E 1F 8B 0E 0C 00 8B F1 4E 89 F7 8C DB 03 1E 0A 00 8E C3 FD F3 A4 53 B8 2C 00 50 "
   "CB 2E 8B 2E 08 00 8C DA 89 E8 3D 00 10 76 03 B8 00 10 29 C5 29 C2 29 C3 8E DA 8E C3 B1 "
   "03 D3 E0 89 C1",
   "0.91e"},

  // PKLITE EXE: the memory test against the PSP's top of memory, then the
  // copy of the unpacker; five layouts.
  {"PKLITE EXE 1.00-1.05", 2, kExe, 0,
   "B8 ?? ?? BA ?? ?? 8C DB 03 D8 3B 1E 02 00 73 1D 83 EB 20 FA 8E D3 BC 00 02 FB 83 EB ?? "
   "8E C3 53 B9 ?? ?? 33 FF 57 BE 48 01 FC F3 A5 CB B4 09 BA 36 01 CD 21 CD 20",
   "", kExeVersionWord, pkliteVersion(1, 0), pkliteVersion(1, 11)},
  {"PKLITE EXE 1.12-1.13", 2, kExe, 0,
   "B8 ?? ?? BA ?? ?? 05 00 00 3B 06 02 00 73 1A 2D 20 00 FA 8E D0 FB 2D ?? 00 8E C0 50 B9 "
   "?? ?? 33 FF 57 BE 44 01 FC F3 A5 CB B4 09 BA 32 01 CD 21 CD 20",
   "", kExeVersionWord, pkliteVersion(1, 12), pkliteVersion(1, 13)},
  {"PKLITE EXE 1.14-1.20", 2, kExe, 0,
   "B8 ?? ?? BA ?? ?? 05 00 00 3B 06 02 00 72 1B B4 09 BA 18 01 CD 21 CD 20 4E 6F 74 20 65 "
   "6E 6F 75 67 68 20 6D 65 6D 6F 72 79 24",
   "", kExeVersionWord, pkliteVersion(1, 14), pkliteVersion(1, 20)},
  {"PKLITE EXE 1.20, exit by 4C", 2, kExe, 0,
   "B8 ?? ?? BA ?? ?? 05 00 00 3B 06 02 00 72 ?? B4 09 BA 1B 01 CD 21 B8 01 4C CD 21 4E 6F "
   "74 20 65 6E 6F 75 67 68 20 6D 65 6D 6F 72 79 24",
   "", kExeVersionWord, pkliteVersion(1, 20), pkliteVersion(2, 99)},
  {"PKLITE EXE 1.50-2.01", 2, kExe, 0,
   "50 B8 ?? ?? BA ?? ?? 05 00 00 3B 06 02 00 72 ?? B4 09 BA 1C 01 CD 21 B8 01 4C CD 21 4E "
   "6F 74 ?? 65 6E 6F 75 67 68 20 6D 65 6D 6F 72 79 24",
   "", kExeVersionWord, pkliteVersion(1, 20), pkliteVersion(2, 99)},

  // PKLITE COM: mov ax; mov dx; cmp ax,sp; the copy of 0xA2 words under the
  // stack and a far return into it; the 1.14 stub has two nops more.
  {"PKLITE COM 1.00-1.12", 2, kCom, 0,
   "B8 ?? ?? BA ?? ?? 3B C4 73 67 8B C4 2D 44 03 25 F0 FF 8B F8 B9 A2 00 BE 7C 01 FC F3 A5 "
   "8B D8 B1 04 D3 EB 8C D9 03 D9 53 33 DB 53 CB",
   "", kComVersionWord, pkliteVersion(1, 0), pkliteVersion(1, 13)},
  {"PKLITE COM 1.14", 2, kCom, 0,
   "B8 ?? ?? BA ?? ?? 3B C4 73 69 8B C4 2D 44 03 90 25 F0 FF 8B F8 B9 A2 00 90 BE 7E 01 FC "
   "F3 A5 8B D8 B1 04 D3 EB 8C D9 03 D9 53 33 DB 53 CB",
   "", kComVersionWordLong, pkliteVersion(1, 14), pkliteVersion(2, 99)},

  // DIET EXE: cld; push es; push ds; push cs; mov ax,cs; add [..],ax; then
  // the loop that moves the packed image down a paragraph at a time. The
  // newer stub saves every register first and holds data after its jump.
  {"DIET EXE", 3, kExe, 0,
   "FC 06 1E 0E 8C C8 01 06 ?? ?? BA ?? ?? 03 C2 8B D8 05 ?? ?? 8E DB 8E C0 33 F6 33 FF B9 "
   "08 00 F3 A5 4B 48 4A 79 EE 8E C3 8E D8 BE ?? ?? AD 8B E8 B2 10 EA",
   ""},
  {"DIET EXE, newer", 3, kExe, 0,
   "F9 9C EB 09 ?? ?? ?? ?? ?? ?? ?? ?? ?? 06 1E 57 56 52 51 53 50 0E FC 8C C8 2E 01 06 ?? "
   "?? BA ?? ?? 03 C2 8B D8 05 ?? ?? 8E DB 8E C0 33 F6 33 FF B9 08 00 F3 A5 4B 48 4A 79 EE "
   "8E C3 8E D8 BE ?? ?? AD 8B E8 B2 10 EA",
   ""},

  // SCRNCH COM: a short jump over its data to the memory check (mov bx,FFFF;
  // mov ah,4A; int 21) and the "Out of memory." message.
  {"SCRNCH COM", 9, kCom, 0,
   "EB 13 ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? BB FF FF B4 4A CD 21 81 EB "
   "?? ?? 73 ?? BA ?? ?? B9 ?? ?? E9 ?? ?? 4F 75 74 20 6F 66 20 6D 65 6D 6F 72 79 2E",
   ""},

  // EXEPACK: the header at the entry segment ends in "RB" right before the
  // entry; the unpacker then copies itself up (mov ax,es; add ax,10 ...),
  // in the later form after a mov bp,ax. Whole, the stubs of the four
  // releases are told apart: 4.06 reads the header's skip word (mov
  // dx,[000E]) that its header of 18 bytes holds; 3.69 has the mov bp,ax in
  // front; 3.65 and 4.00 share a stub, and 4.00 (the EXEPACK program, not
  // the linker's /EXEPACK) leaves 1399 in the header's checksum word. Any
  // other EXEPACK stub of these two forms is EXEPACK of no known release.
  {"EXEPACK 4.06", kExepackId, kExe, -2,
   "52 42 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD F3 A4 "
   "8B 16 0E 00 50 B8 38 00 50 CB 8C C3 8C D8 2B C2 8E D8 8E C0 BF 0F 00 B9 10 00 B0 FF F3 AE "
   "47 8B F7 8B C3 2B C2 8E C0 BF 0F 00 B1 04 8B C6 F7 D0 D3 E8 74 09 8C DA 2B D0 8E DA 83 CE "
   "F0",
   "4.06"},
  {"EXEPACK 4.00", kExepackId, kExe, -2, kExepack365Stub, "4.00", -1, 0, 0, 0x12, "\x99\x13"},
  {"EXEPACK 3.65", kExepackId, kExe, -2, kExepack365Stub, "3.65"},
  {"EXEPACK 3.69", kExepackId, kExe, -2,
   "52 42 8B E8 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD "
   "F3 A4 50 B8 34 00 50 CB 8C C3 8C D8 48 8E D8 8E C0 BF 0F 00 B9 10 00 B0 FF F3 AE 47 8B F7 "
   "8B C3 48 8E C0 BF 0F 00 B1 04 8B C6 F7 D0 D3 E8 8C DA 2B D0 73 04 8C D8 2B D2 D3 E0 03 F0 "
   "8E DA",
   "3.69"},
  {"EXEPACK", kExepackId, kExe, -2,
   "52 42 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD F3 A4",
   ""},
  {"EXEPACK, mov bp,ax first", kExepackId, kExe, -2,
   "52 42 8B E8 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD "
   "F3 A4",
   ""},

  // OPTLINK's unpacker of the form its mark misses: xchg ax,ax; cld; the
  // relocation of its own words by the load segment (add [..],dx), the copy
  // of itself to the stack segment and a far return into the copy.
  {"OPTLINK 1.0", kOptlinkId, kExe, 0,
   "87 C0 FC 8C DA 83 C2 10 16 07 0E 1F 01 16 ?? ?? 01 16 ?? ?? 33 F6 33 FF B9 ?? ?? F3 A5 06 "
   "B8 ?? ?? 50 BD 01 00 CB FD 8B 1E ?? ?? B9 00 10 3B D9 77 02 8B CB 2B D9 8C D8 2B C1 8E D8 "
   "8C C0 2B C1 8E C0",
   "1.0"},

  // The packers beyond the twelve.
  //
  // UPX, DOS EXE: the copy of the packed image down by words (std; rep
  // movsw) from CS+5 on, the loop that steps the segments back, a far
  // return into the unpacker; its header "UPX!" follows. The stub stayed the
  // same over the releases that wrote it, which are known by 0.82.
  {"UPX EXE", kUpxId, kExe, 0,
   "B9 ?? ?? BE ?? ?? 89 F7 1E A9 B5 80 8C C8 05 05 00 8E D8 05 ?? ?? 8E C0 FD F3 A5 FC 2E 80 "
   "6C 12 10 73 E7 92 AF AD 0E 0E",
   "0.82"},
  // UPX, DOS COM: the stack test against the memory the image needs (cmp
  // sp; ja; int 20), the copy of the image up by bytes from its end, and a
  // jump into the unpacker; the releases 0.81 to 1.20 wrote it.
  {"UPX COM", kUpxId, kCom, 0,
   "81 FC ?? ?? 77 02 CD 20 B9 ?? ?? BE ?? ?? BF ?? ?? BB 00 80 FD F3 A4 FC 87 F7 83 EE",
   "0.81-1.20"},

  // aPACK, EXE: the packed image moved up a paragraph at a time (rep movsw
  // of 8 words, dec dx; jnz) and a far return into the unpacker at offset 8
  // of its new segment. The releases 0.90 to 0.99 wrote it.
  {"aPACK EXE", kApackId, kExe, 0,
   "1E 06 8C CB BA ?? ?? 03 DA FC 33 F6 33 FF 4B 8E DB 8D 87 ?? ?? 8E C0 B9 08 00 F3 A5 4A 75 "
   "EB 8E C3 8E D8 33 FF BE 31 00 05 ?? ?? 0E 50 B2 08 52 CB",
   "0.90-0.99"},
  // aPACK, COM: the unpacker copied high and entered by a ret, then the
  // aPLib decoder with its bit reader called through bp (call bp).
  {"aPACK COM", kApackId, kCom, 0,
   "BE 0D 01 BF ?? ?? 8B CF FC 57 F3 A4 C3 BF 00 01 57 57 BE ?? ?? B2 80 BD ?? ?? 50 A4 FF D5 "
   "73 FB FF D5 41 73 12 FF D5 BB 10 00 72 44 FF D5 12 DB 73 FA 75 2A 93 EB 2B B7 01 FF D5 12 "
   "FF 72 4C FF D5 72 F6 FF D5 13 C9 FF D5 72 F8 80 EF 03 72 0C",
   "0.98-0.99"},

  // WWPACK: "WWP " in the EXE header at 1C, and at the entry the segment
  // sums of the unpacker (mov ax; mov dx,cs; add dx,ax; mov cx,cs; add cx;
  // push cx). The 3.05c4 stub goes on with its own copy loop.
  {"WWPACK 3.05c4", kWwpackId, kExe, 0,
   "B8 ?? ?? 8C CA 03 D0 8C C9 81 C1 ?? ?? 51 B9 ?? ?? 51 06 06 B1 FF 51 8C D3 83 EB 18 53 B1 "
   "42 51 FC 8C D5 BE 3F 00 33 FF 4D 8E C5 8E DA 4A B1 08 F3 A5 48 79 EE 8E DD 0E 07 33 FF BE "
   "01 00 CB",
   "3.05c4", -1, 0, 0, kWwpackMarkAt, kWwpackMark},
  {"WWPACK", kWwpackId, kExe, 0, "B8 ?? ?? 8C CA 03 D0 8C C9 81 C1 ?? ?? 51", "", -1, 0, 0,
   kWwpackMarkAt, kWwpackMark},

  // PRO-PACK (Rob Northen Compression), EXE: its words before the entry
  // give the sizes; the stub copies itself up by words from its end, far
  // returns into the copy at 2E and moves the packed image in 64 KiB steps.
  {"PRO-PACK EXE", kPropackId, kExe, 0,
   "8C D3 8E C3 8C CA 8E DA 8B 0E 08 00 8B F1 83 EE 02 8B FE D1 E9 FD F3 A5 53 B8 2E 00 50 8B "
   "2E 0A 00 CB B8 00 10 3B C5 76 02 8B C5 2B E8 2B D0 2B D8 8E DA 8E C3 B1 03 D3 E0 8B C8 D1 "
   "E0 48 48 8B F0 8B F8 F3 A5 0B ED 75 D9 FC",
   ""},
}};
// clang-format on

namespace {

constexpr bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Byte pairs of hex digits or "??" separated by single spaces, the first and
// last not a wildcard.
constexpr bool wellFormed(std::string_view pattern) {
  if (pattern.size() < 2 || pattern.size() % 3 != 2) return false;
  for (size_t i = 0; i < pattern.size(); i += 3) {
    bool wildcard = pattern[i] == '?' && pattern[i + 1] == '?';
    if (!wildcard && !(isHexDigit(pattern[i]) && isHexDigit(pattern[i + 1]))) return false;
    if (wildcard && (i == 0 || i + 2 == pattern.size())) return false;
    if (i + 2 < pattern.size() && pattern[i + 2] != ' ') return false;
  }
  return true;
}

constexpr bool tableFits() {
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (!wellFormed(f.pattern)) return false;
    if (f.offset < -static_cast<int>(kCodeReachBefore)) return false;
    if (f.offset + static_cast<int>(patternBytes(f.pattern)) > static_cast<int>(kCodeReachAfter)) {
      return false;
    }
    if (f.compId == 0 || f.compId > kLastCompressorId) return false;
    if (f.headerMark.empty() != (f.headerMarkAt < 0)) return false;
  }
  return true;
}

static_assert(tableFits(), "a code fingerprint is malformed or reaches beyond the entry window");

}  // namespace

}  // namespace paksniff
