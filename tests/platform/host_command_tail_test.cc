// The command tail that HostPlatform makes from a POSIX argument vector.
#include <gtest/gtest.h>

#include "host_test_tree.h"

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
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      // Options and DOS words stay as typed.
      {{"/u1/r"}, " /u1/r"},
      {{"//X"}, " //X"},
      {{"/?"}, " /?"},
      {{"*.EXE/C"}, " *.EXE/C"},
      {{"-l", "/L"}, " -l /L"},
      {{"nope/x.exe"}, " nope/x.exe"},  // nothing of it exists
      // Absolute and relative host paths, a trailing '/' kept as '\'.
      {{root + "/dos/"}, " " + dos + "DOS\\"},
      {{root + "/dos/game.exe"}, " " + dos + "DOS\\GAME.EXE"},
      {{root + "/dos"}, " " + dos + "DOS"},
      {{"dos/"}, " " + dos + "DOS\\"},
      {{"./dos/"}, " " + dos + ".\\DOS\\"},
      {{"dos/../dos/"}, " " + dos + "DOS\\..\\DOS\\"},
      // From the first component the search does not report, as typed.
      {{"dos/*.exe"}, " " + dos + "DOS\\*.exe"},
      {{"dos/nothere.exe"}, " " + dos + "DOS\\nothere.exe"},
      {{"dos/nothere/"}, " dos/nothere/"},  // its parent does not exist either
      {{"linked/x"}, " " + dos + "linked\\x"},
      // Long components get their aliases, so no blank is left.
      {{"My Games/*.EXE"}, " " + dos + "MYGAME~1\\*.EXE"},
      {{"Long Directory Name/"}, " " + dos + "LONGDI~1\\"},
      // Quoted texts.
      {{"/u/r", "PKlite -o"}, " /u/r 'PKlite -o'"},
      {{"it's here"}, " it's here"},
      {{"My Games"}, " 'My Games'"},  // no '/', so a text, not a path
      // Characters the code page lacks become '?'.
      {{"na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC"}, " na\x8Bve ??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::hostWithArgs(c.args)->commandTail(), c.tail)
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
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
