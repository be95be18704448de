// The command tail that HostPlatform makes from a POSIX argument vector.
#include <gtest/gtest.h>

#include "host_test_tree.h"
#include "platform/posix/host_command_tail.h"
#include "platform/posix/posix_tree.h"

namespace paksniff {
namespace {

TEST(HostCommandTail, HostPathsBecomeDosPathsAndBlanksBecomeQuotedTexts) {
  testing::TempTree tree;
  tree.file("dos/game.exe");
  tree.dir("My Games");
  tree.dir("Long Directory Name");
  tree.dir("real");
  tree.link("real", "linked");
  std::string dos = testing::dosPathOf(tree.root());
  std::string root = tree.root();
  testing::WorkingDirectory cwd(root);
  PosixTree posix;
  DosDrive tree_{posix};
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      // Options and DOS words stay as typed.
      {{"/u1/r"}, " /u1/r"},
      {{"//X"}, " //X"},
      {{"///V"}, " ///V"},
      {{"/?"}, " /?"},
      {{"//"}, " //"},
      {{"///"}, " ///"},
      {{"/L", "//"}, " /L //"},
      {{"*.EXE/C"}, " *.EXE/C"},
      {{"-l", "/L"}, " -l /L"},
      {{"nope/x.exe"}, " nope/x.exe"},  // its first component does not exist
      {{"C:\\GAMES"}, " C:\\GAMES"},
      {{"DOS\\GAME.EXE"}, " DOS\\GAME.EXE"},
      // The root alone.
      {{"/"}, " C:\\"},
      // Host paths are resolved as the host resolves them; a directory gets
      // its trailing '\\' whether or not it was typed.
      {{root + "/dos/"}, " " + dos + "DOS\\"},
      {{root + "/dos"}, " " + dos + "DOS\\"},
      {{root + "/dos/game.exe"}, " " + dos + "DOS\\GAME.EXE"},
      {{"dos/"}, " " + dos + "DOS\\"},
      {{"./dos/"}, " " + dos + "DOS\\"},
      {{"dos/./"}, " " + dos + "DOS\\"},
      {{"dos/../dos/"}, " " + dos + "DOS\\"},
      {{"dos/.."}, " " + dos},
      {{"linked/"}, " " + dos + "REAL\\"},  // the link is followed
      // Bare words and "." or ".." naming a directory.
      {{"dos"}, " " + dos + "DOS\\"},
      {{"."}, " " + dos},
      {{"dos", "/L"}, " " + dos + "DOS\\ /L"},
      {{"game"}, " game"},  // no such directory: a DOS word
      // From the first component that does not exist, or holds a
      // wildcard, as typed.
      {{"dos/*.exe"}, " " + dos + "DOS\\*.exe"},
      {{"dos/nothere.exe"}, " " + dos + "DOS\\nothere.exe"},
      {{"dos/nothere"}, " " + dos + "DOS\\nothere"},
      // Long components get their aliases, so no blank is left.
      {{"My Games/*.EXE"}, " " + dos + "MYGAME~1\\*.EXE"},
      {{"Long Directory Name/"}, " " + dos + "LONGDI~1\\"},
      {{"/L", "Long Directory Name"}, " " + dos + "LONGDI~1\\ /L"},
      // The file specification moves to the front.
      {{"/l", "/v", "dos"}, " " + dos + "DOS\\ /l /v"},
      {{"-x", "*.EXE"}, " *.EXE -x"},
      {{"/u/r", "PKlite -o"}, " /u/r 'PKlite -o'"},  // a text stays where it is
      {{"/r", "'PKLITE'"}, " /r 'PKLITE'"},
      // Quoted texts.
      {{"it's here"}, " it's here"},
      {{"My Games"}, " " + dos + "MYGAME~1\\"},  // a bare word naming a directory
      {{"No Such Games"}, " 'No Such Games'"},  // no directory: a text
      // Characters the code page lacks become '?'.
      {{"na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC"}, " na\x8Bve ??"},
  };
  for (const Case& c : cases) {
    CommandTail made = buildCommandTail(c.args, tree_, root);
    EXPECT_EQ(made.tail, c.tail) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(made.error, "") << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

// A missing or non-directory directory part stops the run before it starts,
// naming the argument as typed and the host's reason.
TEST(HostCommandTail, MissingDirectoryPartIsAnError) {
  testing::TempTree tree;
  tree.file("dos/game.exe");
  testing::WorkingDirectory cwd(tree.root());
  PosixTree posix;
  DosDrive hostTree{posix};
  struct Case {
    std::string arg;
    std::string error;
  } cases[] = {
      {"dos/NOPE/", "cannot access 'dos/NOPE/': No such file or directory"},
      {"dos/NOPE/x.exe", "cannot access 'dos/NOPE/x.exe': No such file or directory"},
      {tree.root() + "/nope/", "cannot access '" + tree.root() + "/nope/': No such file or directory"},
      {"dos/game.exe/", "cannot access 'dos/game.exe/': Not a directory"},
      {"dos/game.exe/x", "cannot access 'dos/game.exe/x': Not a directory"},
  };
  for (const Case& c : cases) {
    CommandTail made = buildCommandTail({c.arg, "/L"}, hostTree, tree.root());
    EXPECT_EQ(made.error, c.error) << c.arg;
  }
}

// Several existing file names and no wildcard: the shell expanded one.
TEST(HostCommandTail, ShellExpandedWildcardIsPointedOut) {
  testing::TempTree tree;
  tree.file("a.exe");
  tree.file("b.exe");
  tree.file("c.com");
  testing::WorkingDirectory cwd(tree.root());
  PosixTree posix;
  DosDrive hostTree{posix};
  CommandTail made = buildCommandTail({"a.exe", "b.exe"}, hostTree, tree.root());
  EXPECT_EQ(made.tail, " a.exe b.exe");
  ASSERT_EQ(made.notices.size(), 1u);
  EXPECT_EQ(made.notices[0],
            "2 file names given, only 'a.exe' is listed; if the shell expanded a wildcard, "
            "quote it: paksniff '*.exe'");
  // One file, or a wildcard among them, is what the user meant.
  EXPECT_TRUE(buildCommandTail({"a.exe", "/V"}, hostTree, tree.root()).notices.empty());
  EXPECT_TRUE(buildCommandTail({"a.exe", "*.com"}, hostTree, tree.root()).notices.empty());
  EXPECT_EQ(buildCommandTail({"a.exe", "c.com"}, hostTree, tree.root()).notices.size(), 1u);
}

TEST(HostCommandTail, TranslatedPathLeadsBackToTheFiles) {
  testing::TempTree tree;
  tree.file("Commander Keen/keen1.exe", "MZ keen");
  auto host = testing::hostWithArgs({tree.path("Commander Keen/") + "*.exe"});
  std::string tail = host->commandTail();
  std::string pattern = tail.substr(1);
  auto search = host->findFirst(pattern, 0);
  FindEntry entry;
  ASSERT_TRUE(search->next(entry)) << pattern;
  EXPECT_EQ(entry.name, "KEEN1.EXE");
  std::string dir = pattern.substr(0, pattern.rfind('\\') + 1);
  auto file = host->openRead(dir + entry.name);
  ASSERT_TRUE(file);
  char bytes[16];
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(file->read(bytes, sizeof bytes))), "MZ keen");
}

}  // namespace
}  // namespace paksniff
