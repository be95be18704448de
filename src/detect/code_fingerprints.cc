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
  // in the later form after a mov bp,ax.
  {"EXEPACK", kExepackId, kExe, -2,
   "52 42 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD F3 A4",
   ""},
  {"EXEPACK, mov bp,ax first", kExepackId, kExe, -2,
   "52 42 8B E8 8C C0 05 10 00 0E 1F A3 04 00 03 06 0C 00 8E C0 8B 0E 06 00 8B F9 4F 8B F7 FD "
   "F3 A4",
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
    if (f.compId == 0 || f.compId > kCompressorCount) return false;
  }
  return true;
}

static_assert(tableFits(), "a code fingerprint is malformed or reaches beyond the entry window");

}  // namespace

}  // namespace paksniff
