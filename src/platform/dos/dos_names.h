// DOS names for the entries of one host directory: a host name that is a
// valid 8.3 name keeps it, every other entry gets a VFAT-style alias
// (COMMAN~1.EXE), all upper case and unique within the directory.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace paksniff {

// Whether `name` (code page 437) is a valid 8.3 name: a base of 1 to 8
// characters, optionally one '.' and an extension of 1 to 3, every character
// a letter, a digit, one of ! # $ % & ' ( ) - @ ^ _ ` { } ~ or a code from 128.
bool isValidShortName(std::string_view name);

// The DOS names of a directory's entries, given their host names (UTF-8) in
// host byte order. Valid names are claimed first, in that order, then the
// aliases are handed out in that order, so a valid name is never displaced.
// An entry that cannot be named at all gets an empty name.
std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames);

// The same with some names bound beforehand (host name to DOS name): a bound
// entry that is still there keeps its name, claimed before all others.
std::vector<std::string> assignDosNames(
    const std::vector<std::string>& hostNames,
    const std::unordered_map<std::string, std::string>& bound);

}  // namespace paksniff
