#include "detect/catalogue.h"

#include "detect/label.h"

namespace paksniff {

const std::array<std::string_view, kLastCompressorId + 1> CompressorNames = {
    "",          //  0  no compressor
    "LZEXE",     //  1
    "PKLITE",    //  2
    "DIET",      //  3
    "LEXEM",     //  4
    "SHRINK",    //  5
    "SEA-AXE",   //  6
    "TINYPROG",  //  7
    "EXECUTRX",  //  8  the listing label spells EXECUTRIX
    "SCRNCH",    //  9
    "ICE",       // 10
    "OPTLINK",   // 11
    "EXEPACK",   // 12
    // Found by --deep alone; no /C letter chooses them.
    "UPX",       // 13
    "aPACK",     // 14
    "WWPACK",    // 15
    "PRO-PACK",  // 16  Rob Northen's
};

// Indexed by letter - '@': "@" A B C D E F G H I J K L M N O P Q R S T U V W X Y Z.
const std::array<CompressorId, 27> OptionLetterMap = {
    0,                               // @ any compressor
    6, 0, 9, 3, 12, 0, 0, 0, 10,     // A B C D E F G H I
    0, 0, 1, 0, 0, 11, 2, 0, 0,      // J K L M N O P Q R
    5, 7, 8, 0, 0, 4, 0, 0,          // S T U V W X Y Z
};

// The one-signature rows carry the sentinel space at position 0 as their
// second signature, which every file of at least one byte passes.
// clang-format off
const std::array<SignatureEntry, kSignatureRows> SignatureTable = {{
  // firstSignature                   pos  second       pos  letters     id var version
  {"LZ09",                             29, " ",          0, {'@', 'L'},  1, 1, "0.90"},
  {"LZ91",                             29, " ",          0, {'@', 'L'},  1, 2, "0.91"},
  {"LZ",                               29, " ",          0, {'@', 'L'},  1, 3, "?.??"},
  {"PK",                               31, " ",          0, {'@', 'P'},  2, 1, ""},
  {"PK",                               47, " ",          0, {'@', 'P'},  2, 2, ""},
  {"\xFC\x06\x1E\x0E\x8C\xC8",         36, " ",          0, {'@', 'D'},  3, 1, "1.00"},
  {"\xFC\x72\x04\xB4\x4C\xCD\x21",      5, " ",          0, {'@', 'D'},  3, 2, "1.00"},
  {"dlz",                              36, " ",          0, {'@', 'D'},  3, 1, "1.02"},
  {"dlz",                              88, " ",          0, {'@', 'D'},  3, 2, "1.02"},
  {"\xFC\x06\x1E\x0E\x8C\xC8",         33, " ",          0, {'@', 'X'},  4, 1, ""},
  {"\x50\x9C\xFC\xBE",                  1, " ",          0, {'@', 'S'},  5, 1, ""},
  {"AXE",                              37, " ",          0, {'@', 'A'},  6, 1, ""},
  {"tz",                               29, " ",          0, {'@', 'T'},  7, 1, ""},
  {"Knowledge Dynamics",              534, " ",          0, {'@', 'U'},  8, 1, ""},
  {"\xEB\x13\x73\x43",                  1, " ",          0, {'@', 'C'},  9, 1, ""},
  {"\xEB\x13\x73\x43",                513, " ",          0, {'@', 'C'},  9, 2, ""},
  {"\xEB\x0A",                          1, "\xBE\x26",  13, {'@', 'I'}, 10, 1, ""},
}};
// clang-format on

namespace {

Verdict fixedVerdict(CompressorId id, uint8_t variant, LetterSet letters) {
  Verdict v;
  v.compId = id;
  v.variant = variant;
  v.letters = letters;
  v.label = renderLabel(v);
  return v;
}

}  // namespace

CompressorId compressorForLetter(char letter) {
  if (letter < '@' || letter > 'Z') return 0;
  return OptionLetterMap[static_cast<size_t>(letter - '@')];
}

Verdict noCompressorVerdict() { return fixedVerdict(0, 0, {'@'}); }
Verdict optlinkVerdict() { return fixedVerdict(kOptlinkId, 1, {'@', 'O'}); }
Verdict exepackVerdict() { return fixedVerdict(kExepackId, 1, {'@', 'E'}); }

// How the listing names each compressor (EXECUTRIX where the totals say
// EXECUTRX), and the width its label is padded to after the version, as the
// DOS program wrote them: PKLITE's version runs on, OPTLINK's and EXEPACK's
// labels are one narrower and lose the misnamed note when their probes find
// them (the probes put their whole label in place). The packers beyond the
// twelve are named as the most of them are.
const std::array<LabelForm, kLastCompressorId + 1> LabelForms = {{
    {"-", 17},      {"LZEXE", 17},   {"PKLITE", 0},    {"DIET", 17},      {"LEXEM", 17},
    {"SHRINK", 17}, {"SEA-AXE", 17}, {"TINYPROG", 17}, {"EXECUTRIX", 17}, {"SCRNCH", 17},
    {"ICE", 17},    {"OPTLINK", 16, true}, {"EXEPACK", 16, true},
    {"UPX", 17},    {"aPACK", 17},   {"WWPACK", 17},   {"PRO-PACK", 17},
}};

}  // namespace paksniff
