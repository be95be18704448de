/*
 * Holds the usage text as two pages of lines and a closing notice, all without line ends, which
 * the code that prints them adds. Position carries meaning: the last entry of the first page must
 * stay the key prompt, since the plain help drops it and the usage screen holds the cursor on it.
 * The array sizes are fixed, so a line added or removed means changing the number too; with too
 * few entries the rest would be empty lines, and the prompt would no longer be last.
 */
#include "run/usage_text.h"

namespace paksniff {

// 0xAB is the one-half sign, 0xB1 the WINDOWS mark, 0xF0 the overlay mark.
const std::array<std::string_view, 25> UsagePage1 = {
    "PAKSNIFF.EXE  Ver. 3.6 (12-07-91)",
    "",
    "Shows which .EXE & .COM files have been compressed by PKLITE, LZEXE, DIET, AXE,",
    "LEXEM, TINYPROG, SHRINK, EXECUTRIX, SCRNCH, ICE, OPTLINK, or EXEPACK, plus",
    "ID's WINDOWS .EXE files, misnamed .EXE & .COM files, and overlays.  Output",
    "sort by size, name, date, or time, & is redirectable.  Subdir. looping.",
    "",
    "USAGE is:  PAKSNIFF {filespec}  {/option}...   [{filespec} can take wildcards].",
    "",
    "Listing options (can use - or / to start each option):",
    "  /A  -- All specified files (default is all .COM and .EXE files)",
    "  /C  -- Compressed files only; suboptions:",
    "         /CL = Lzexe   /CP = Pklite  /CD = Diet  /CU = execUtrx  /CX = leXem",
    "         /CC = sCrnch  /CS = Shrink  /CA = Axe   /CT = Tinyprog  /CI = Ice",
    "         /CO = Optlink /CE = Exepack",
    "  /U  -- Uncompressed files only (use /Un, n = 0{=\xAB" "},1,2,4 to list files > nK)",
    "  /M  -- Misnamed .COM and .EXE files only (no wildcards accepted)",
    "  /E  -- displays -1 for EXEPACK compression; EXEPACK testing NOT included",
    "         (speeds up testing)",
    "",
    "Sort options:",
    "  /S  -- by file Size (default)     /D  -- by file Date",
    "  /N  -- by file Name               /T  -- by file Time",
    "",
    "                             (press any key to continue)",
};

// Shown after the key wait on the usage screen, and after an empty line in the plain help. The
// example's "/u/r" needs no blank between its options: the parser looks at the character after U
// for a size digit, finds "/", leaves it in place and reads it next as the start of /R.
const std::array<std::string_view, 20> UsagePage2 = {
    "Other options:",
    "  /X  -- eXclude display of all information except totals",
    "  /L  -- Loop through subdirectories",
    "  /P  -- Pause after each 25 lines",
    "  /V  -- Verbose mode; shows file dates and times",
    "  /R  -- Redirect mode; suppress most banners and file info",
    "",
    "  You can add up to 2 strings (a BEFORE file-list string and an AFTER file-",
    "  list string) to redirected output.  Just put the strings in single quotes;",
    "  spaces are allowed.",
    "",
    "         EXAMPLE:  PAKSNIFF /u/r 'PKlite -o'",
    "",
    "  This will output a list of UNcompressed files preceded by \"PKlite -o\", which",
    "  can be redirected to a batch file (e.g., by adding \"> temp.bat\").",
    "",
    "If the \xB1 symbol shows in an information line for a file, then that file is a",
    "WINDOWS .EXE file.  If the \xF0 symbol shows, then that file APPEARS to use",
    "overlays (the calculated file size is not equal to the actual file size).",
    "\"X\" for a PKLITE file means \"eXtra\" compression; \"L\" means \"Large extractor\".",
};

// Keep this shorter than 80 characters, or the usage screen prints it without an indent.
const std::string_view ClosingNotice = "paksniff for POSIX hosts; free to use, share and change";

}  // namespace paksniff
