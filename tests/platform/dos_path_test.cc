#include "platform/dos/dos_path.h"

#include <gtest/gtest.h>

#include "platform/memory/virtual_platform.h"

namespace paksniff {
namespace {

TEST(ExpandPath, FillsInDriveAndDirectoryAndFoldsDots) {
  VirtualPlatform platform;
  platform.setCurrentDirectory("C:\\WORK");
  struct Case {
    const char* spec;
    const char* expanded;
  } cases[] = {
      {"", "C:\\WORK\\"},
      {"*.exe", "C:\\WORK\\*.EXE"},
      {"games\\pk.exe", "C:\\WORK\\GAMES\\PK.EXE"},
      {"\\tools\\", "C:\\TOOLS\\"},
      {".", "C:\\WORK"},
      {".\\", "C:\\WORK\\"},
      {"sub\\.\\", "C:\\WORK\\SUB\\"},
      {"..", "C:\\"},
      {"..\\", "C:\\"},
      {"..\\..\\..\\x.com", "C:\\X.COM"},  // never above the root
      {"c:\\..\\..", "C:\\"},
      {"a\\..\\b", "C:\\WORK\\B"},
      {"...", "C:\\WORK\\..."},  // three dots are a name
      {"C:\\A\\\\B", "C:\\A\\B"},
      {"C:\\GAMES", "C:\\GAMES"},
      {"C:\\GAMES\\\\", "C:\\GAMES\\"},
      // Full paths: kept as they are only when already in expanded form.
      {"C:\\", "C:\\"},
      {"C:\\GAMES\\PK.EXE", "C:\\GAMES\\PK.EXE"},
      {"C:\\GAMES\\.\\PK.EXE", "C:\\GAMES\\PK.EXE"},
      {"C:\\GAMES\\..\\PK.EXE", "C:\\PK.EXE"},
      {"C:\\GAMES\\.", "C:\\GAMES"},
      {"C:\\\\GAMES", "C:\\GAMES"},
      {"C:\\GAMES\\pk.exe", "C:\\GAMES\\PK.EXE"},
      {"C:\\GAMES\\...", "C:\\GAMES\\..."},
      {"d:x.exe", "D:\\X.EXE"},  // D: has no current directory but its root
      {"d:", "D:\\"},
      {"*.EXE/C", "C:\\WORK\\*.EXE/C"},  // '/' is no separator
      {"/srv/dos", "C:\\WORK\\/SRV/DOS"},
      {"\x82t\x82.com", "C:\\WORK\\\x82T\x82.COM"},  // only a to z are upper-cased
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expandPath(platform, c.spec), c.expanded) << "spec " << c.spec;
  }
}

TEST(SplitPath, CutsNameAndExtensionButNotTheDirectory) {
  std::string deep = "C:\\" + std::string(300, 'D') + "\\";
  struct Case {
    std::string path, directory, name, extension;
  } cases[] = {
      {"C:\\WORK\\*.EXE", "C:\\WORK\\", "*", ".EXE"},
      {"C:\\WORK\\FOO.BAR.EXE", "C:\\WORK\\", "FOO", ".BAR"},
      {"C:\\WORK\\VERYLONGNAME.EXE", "C:\\WORK\\", "VERYLONG", ".EXE"},
      {"C:\\WORK\\*.EXE/C", "C:\\WORK\\", "*", ".EXE"},
      {"C:\\WORK\\FOO...", "C:\\WORK\\", "FOO", "..."},
      {"C:\\WORK\\README", "C:\\WORK\\", "README", ""},
      {"C:\\", "C:\\", "", ""},
      {"D:FOO.C", "D:", "FOO", ".C"},
      {deep + "X.COM", deep, "X", ".COM"},
  };
  for (const Case& c : cases) {
    SplitPath parts = splitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(DosWildcard, MatchesNameAndExtensionFieldsSeparately) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.COM", "PROG.COM", true},
      {"*.COM", "PROG.EXE", false},
      {"*.COM", "COM", false},
      {"*.COM", "prog.com", true},  // letters without regard to case
      {"FOO*.EXE", "FOO.EXE", true},
      {"FOO*.EXE", "FOOBAR.EXE", true},
      {"FOO*.EXE", "FO.EXE", false},
      {"FOO*X.EXE", "FOOBAR.EXE", true},  // '*' takes the rest of its part
      {"A?.C", "A.C", true},              // '?' at the end of a part matches nothing
      {"A?.C", "AB.C", true},
      {"A?.C", "ABC.C", false},
      {"A?B", "AB", false},  // but not in the middle
      {"*.C??", "X.C", true},
      {"*.", "README", true},  // names without extension only
      {"*.", "READ.ME", false},
      {"*", "README", true},
      {"*", "READ.ME", false},
      {"README.", "README", true},
      {"*.*", "READ.ME", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"?", "AB", false},
      {"VERYLONGNAME.EXE", "VERYLONG.EXE", true},  // the pattern is cut to its fields
      {"\x82*.COM", "\x90X.COM", true},            // code page 437 upper-casing
      {"\x90*.COM", "EX.COM", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesDosWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
}  // namespace paksniff
