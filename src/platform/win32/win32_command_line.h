// The DOS command tail on Windows. The command line arrives as typed, so
// the tail is that text after the program's name, less the host's own `--`
// words (taken by the same rule as run/host_options: every word that begins
// with `--`, up to and including `--` alone), in code page 437.
#pragma once

#include <string>
#include <string_view>

namespace paksniff {

// The text after the program's name, as CommandLineToArgvW finds its end
// (a quoted name ends at the next '"', another at the first blank or tab).
std::wstring_view afterProgramName(std::wstring_view commandLine);

// The DOS tail of what followed the program's name: the host words cut out
// (each with the blanks before it), blanks at either end dropped, each
// character that code page 437 lacks written as '?'.
std::string dosTailOf(std::wstring_view arguments);

}  // namespace paksniff
