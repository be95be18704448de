#include "platform/dos/dos_names.h"

#include <gtest/gtest.h>

#include <set>

namespace paksniff {
namespace {

TEST(ShortName, ValidityRule) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"ABCDEFGH.COM", true},
      {"prog.exe", true},  // upper-cased, not aliased
      {"!#$%&'(.)-@", true},
      {"^_`{}~", true},
      {"\x82\xB0\xFF.\xE0", true},  // every code from 128
      {"ABCDEFGHI", false},
      {"A.ABCD", false},
      {"A.", false},
      {".A", false},
      {"A.B.C", false},
      {"A B", false},
      {"", false},
      {"A+B", false},
      {"A,B", false},
      {"A=B", false},
      {"A[B]", false},
      {"A\x01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidShortName(c.name), c.valid) << c.name;
}

TEST(DosNames, AliasesInHostByteOrder) {
  struct Case {
    std::vector<std::string> host;  // in host byte order
    std::vector<std::string> dos;
  } cases[] = {
      {{"Commander Keen.exe"}, {"COMMAN~1.EXE"}},
      {{"a.com"}, {"A.COM"}},
      {{"PROG.EXE", "prog.exe"}, {"PROG.EXE", "PROG~1.EXE"}},
      {{"README", "Readme", "readme"}, {"README", "README~1", "README~2"}},
      {{".hidden.exe"}, {"HIDDEN~1.EXE"}},
      {{".cache"}, {"CACHE~1"}},
      {{"..."}, {"~1"}},
      {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {{"page.html"}, {"PAGE~1.HTM"}},
      {{"a\tb.com"}, {"AB~1.COM"}},  // no control character reaches a name
      // A valid name is claimed before any alias, even one that sorts later.
      {{"abc def.exe", "abcdef~1.exe"}, {"ABCDEF~2.EXE", "ABCDEF~1.EXE"}},
      // UTF-8 mapped to code page 437 and upper-cased by its table.
      {{"\xC3\x89.COM", "\xC3\xA9.com"}, {"\x90.COM", "\x90~1.COM"}},
      {{"na\xC3\xAFve.txt"}, {"NAIVE.TXT"}},
      {{"\xE6\x97\xA5\xE6\x9C\xAC.exe"}, {"~1.EXE"}},  // characters the code page lacks
      {{"bad\xFFname.exe"}, {"BADNAM~1.EXE"}},        // bytes that are not UTF-8
      {{"x\xC3.com"}, {"X~1.COM"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assignDosNames(c.host), c.dos) << c.host[0];
  }
}

TEST(DosNames, NumbersGrowIntoTheBase) {
  std::vector<std::string> host;
  for (char c = '0'; c <= '9'; ++c) host.push_back(std::string("abcdefgh") + c + ".exe");
  std::vector<std::string> dos = assignDosNames(host);
  EXPECT_EQ(dos[0], "ABCDEF~1.EXE");
  EXPECT_EQ(dos[8], "ABCDEF~9.EXE");
  EXPECT_EQ(dos[9], "ABCDE~10.EXE");
}

TEST(DosNames, HundredThousandOfOneBaseAreAllDistinct) {
  std::vector<std::string> host;
  for (int i = 0; i < 100000; ++i) host.push_back("longname_" + std::to_string(1000000 + i) + ".exe");
  std::vector<std::string> dos = assignDosNames(host);
  std::set<std::string> distinct(dos.begin(), dos.end());
  EXPECT_EQ(distinct.size(), host.size());
  EXPECT_EQ(dos.back(), "L~100000.EXE");
  for (const std::string& name : dos) ASSERT_LE(name.size(), 12u) << name;
}

}  // namespace
}  // namespace paksniff
