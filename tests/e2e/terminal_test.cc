// The built binary in a real terminal (a tmux pane): the screen cleared at
// start, boxes and marks shown as UTF-8 box characters, the pause prompt of
// /P and the key wait of the usage screen, and the terminal's settings
// unchanged after a run, also after one ended by a signal during a key wait
// or stopped there and continued.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/collection.h"
#include "e2e/tmux.h"

namespace paksniff::e2e {
namespace {

namespace fx = paksniff::fixtures;
using support::TempTree;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// One run of the program in a pane: the pane's shell notes the terminal
// settings, runs the program in `dir`, notes its status and the settings
// again, and stays open so the screen can be read. A caught SIGINT lets the
// shell go on after the program when C-c ends it.
class TerminalRun {
 public:
  // `shellTail` follows the command as the shell reads it: a pipe or a
  // redirection.
  TerminalRun(const std::string& dir, const std::vector<std::string>& args,
              const std::string& shellTail = "")
      : work_("PW"), tmux_(findTmux()) {
    std::string command = "TZ=UTC " + quoted(PAKSNIFF_BINARY);
    for (const std::string& a : args) command += " " + quoted(a);
    command += shellTail;
    std::string script =
        "trap ':' INT\n"
        "cd " + quoted(dir) + "\n"
        "printf 'BEFORE-THE-RUN\\n'\n"
        "stty -g > " + quoted(file("before")) + "\n" +
        command + "\n"
        "echo $? > " + quoted(file("rc.part")) + "\n"
        "stty -g > " + quoted(file("after")) + "\n"
        "mv " + quoted(file("rc.part")) + " " + quoted(file("rc")) + "\n"
        "exec sleep 120\n";
    work_.file("run.sh", script);
  }

  bool start() { return tmux_.start("sh " + quoted(file("run.sh"))); }
  Tmux& tmux() { return tmux_; }
  bool finished() const { return exists(file("rc")); }
  bool waitFinished() {
    return Tmux::waitFor([&] { return finished(); });
  }
  std::string status() const { return readText(file("rc")); }
  std::string settingsBefore() const { return readText(file("before")); }
  std::string settingsAfter() const { return readText(file("after")); }
  std::string file(const std::string& name) const { return work_.path(name); }

 private:

  TempTree work_;
  Tmux tmux_;  // goes first: the server is killed before its files are removed
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (findTmux().empty()) GTEST_SKIP() << "tmux is not installed";
  }
};

// Thirty plain COM files, A01.COM of 101 bytes to A30.COM of 130, so the
// size order is the name order.
void thirtyFiles(TempTree& tree) {
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    snprintf(name, sizeof name, "A%02d.COM", i);
    tree.file(name, fx::plainCom(100 + static_cast<size_t>(i)));
  }
}

std::string fileLine(int i) {
  char name[16];
  snprintf(name, sizeof name, "A%02d.COM", i);
  return nameAndSize(name, 100 + i) + "   -";
}

TEST_F(Terminal, ClearsScreenAndDrawsBoxCharacters) {
  TempTree tree("PT");
  tree.file("WINDOWS.EXE", fx::windowsFile());
  tree.file("OVERLAY.EXE", fx::overlayFile(100));
  TerminalRun run(tree.root(), {});
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
  std::string screen = run.tmux().screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_EQ(screen.find("BEFORE-THE-RUN"), std::string::npos) << screen;
  std::string header = "All files matching *.EXE in " + tree.dosRoot();
  std::string horizontal;
  for (size_t i = 0; i < header.size() + 2; ++i) horizontal += "─";
  EXPECT_NE(screen.find("┌" + horizontal + "┐\n│ " + header + " │\n└" + horizontal + "┘"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find(nameAndSize("WINDOWS.EXE", 1024) + " ▒ -"), std::string::npos) << screen;
  EXPECT_NE(screen.find(nameAndSize("OVERLAY.EXE", 1124) + " ≡ -"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ No. of WINDOWS files (▒) = 1; No. of apparent overlay files (≡) = 1"),
            std::string::npos)
      << screen;
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

TEST_F(Terminal, PausePromptWaitsForKey) {
  TempTree tree("PT");
  thirtyFiles(tree);
  TerminalRun run(tree.root(), {"*.COM", "/P"});
  ASSERT_TRUE(run.start());
  // The page holds the cleared first row, the header box and 19 lines; the
  // prompt stands on the last row.
  ASSERT_TRUE(run.tmux().waitForText("(press any key to continue)")) << run.tmux().screen();
  std::string page = run.tmux().screen();
  EXPECT_NE(page.find(fileLine(19)), std::string::npos) << page;
  EXPECT_EQ(page.find("A20.COM"), std::string::npos) << page;
  std::vector<std::string> rows;
  for (size_t start = 0; start < page.size();) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    rows.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(rows.size(), 25u) << page;
  EXPECT_EQ(rows[24], "(press any key to continue)") << page;
  // Still waiting a moment later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.finished());

  run.tmux().sendKeys("x");
  ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
  std::string rest = run.tmux().screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_EQ(rest.find(fileLine(19)), std::string::npos) << rest;  // a fresh page
  EXPECT_NE(rest.find(fileLine(20)), std::string::npos) << rest;
  EXPECT_NE(rest.find(fileLine(30)), std::string::npos) << rest;
  EXPECT_NE(rest.find("Compressed files = 0; Uncompressed files = 30; Total = 30"),
            std::string::npos)
      << rest;
  EXPECT_EQ(rest.find("(press any key"), std::string::npos) << rest;
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

TEST_F(Terminal, UsageScreenWaitsBetweenPages) {
  TempTree tree("PT");
  TerminalRun run(tree.root(), {"?"});
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.tmux().waitForText("(press any key to continue)")) << run.tmux().screen();
  std::string page1 = run.tmux().screen();
  EXPECT_NE(page1.find("PAKSNIFF.EXE  Ver. 3.6 (12-07-91)"), std::string::npos) << page1;
  EXPECT_NE(page1.find("(use /Un, n = 0{=½},1,2,4 to list files > nK)"), std::string::npos)
      << page1;
  EXPECT_EQ(page1.find("Other options:"), std::string::npos) << page1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(run.finished());

  run.tmux().sendKeys("Enter");
  ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
  std::string page2 = run.tmux().screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_EQ(page2.find("PAKSNIFF.EXE  Ver."), std::string::npos) << page2;  // cleared
  EXPECT_NE(page2.find("Other options:"), std::string::npos) << page2;
  EXPECT_NE(page2.find("If the ▒ symbol shows"), std::string::npos) << page2;
  EXPECT_NE(page2.find("If the ≡ symbol shows"), std::string::npos) << page2;
  EXPECT_NE(page2.find(centred(kClosingNotice)), std::string::npos) << page2;
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

// --help into a pipe in a terminal: no clearing, no key wait, no bell; the
// pipe gets the text as host text (the pane's locale is UTF-8).
TEST_F(Terminal, HelpIntoAPipeNeverWaits) {
  TempTree tree("PT");
  TerminalRun run(tree.root(), {"--help"}, " | head -3 > help.txt 2> help.err");
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_NE(run.tmux().screen().find("BEFORE-THE-RUN"), std::string::npos)
      << "the screen was cleared:\n" << run.tmux().screen();
  EXPECT_EQ(readText(tree.path("help.txt")),
            kUsagePage1[0] + "\n" + kUsagePage1[1] + "\n" + kUsagePage1[2] + "\n");
  EXPECT_EQ(readText(tree.path("help.err")), "");
}

// The usage screen with its output in a file still waits for a key on the
// console between its pages, as on DOS; the file gets the whole screen.
TEST_F(Terminal, UsageScreenIntoAFileWaitsOnTheConsole) {
  TempTree tree("PT");
  TerminalRun run(tree.root(), {"?"}, " > usage.txt");
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(Tmux::waitFor([&] { return exists(tree.path("usage.txt")); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(run.finished());
  run.tmux().sendKeys("Enter");
  ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
  EXPECT_EQ(run.status(), "0\n");
  std::string text = readText(tree.path("usage.txt"));
  EXPECT_NE(text.find("(press any key to continue)\nOther options:"), std::string::npos) << text;
  EXPECT_NE(text.find("If the ▒ symbol shows"), std::string::npos) << text;
  EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
}

// C-c during a key wait ends the run by the signal, and the terminal is
// left as it was found (not in raw mode, echo on).
TEST_F(Terminal, InterruptDuringKeyWaitRestoresTerminal) {
  TempTree tree("PT");
  thirtyFiles(tree);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/P"},
                                               std::vector<std::string>{"?"}}) {
    SCOPED_TRACE(args[0]);
    TerminalRun run(tree.root(), args);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.tmux().waitForText("(press any key to continue)")) << run.tmux().screen();
    // Give the program time to enter its key wait (raw mode) first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_FALSE(run.finished());
    run.tmux().sendKeys("C-c");
    ASSERT_TRUE(run.waitFinished()) << run.tmux().screen();
    EXPECT_EQ(run.status(), "130\n");  // 128 + SIGINT
    EXPECT_FALSE(run.settingsBefore().empty());
    EXPECT_EQ(run.settingsAfter(), run.settingsBefore());
  }
}

// C-z during a key wait stops the run with the terminal as the shell left
// it; continued with fg, the wait takes one key again (raw mode is back).
TEST_F(Terminal, StopDuringKeyWaitGivesTheTerminalBackUntilContinued) {
  TempTree tree("PT");
  thirtyFiles(tree);
  TempTree work("PW");
  auto file = [&](const std::string& name) { return work.path(name); };
  // A shell with job control, so that the stopped run can be continued.
  work.file("run.sh", "set -m\n"
                      "cd " + quoted(tree.root()) + "\n"
                      "stty -g > " + quoted(file("before")) + "\n"
                      "TZ=UTC " + quoted(PAKSNIFF_BINARY) + " '*.COM' /P\n"
                      "stty -g > " + quoted(file("stopped")) + "\n"
                      "fg\n"
                      "echo $? > " + quoted(file("rc.part")) + "\n"
                      "stty -g > " + quoted(file("after")) + "\n"
                      "mv " + quoted(file("rc.part")) + " " + quoted(file("rc")) + "\n"
                      "exec sleep 120\n");
  Tmux tmux(findTmux());
  ASSERT_TRUE(tmux.start("bash --norc --noprofile " + quoted(file("run.sh"))));
  ASSERT_TRUE(tmux.waitForText("(press any key to continue)")) << tmux.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tmux.sendKeys("C-z");
  ASSERT_TRUE(Tmux::waitFor([&] { return !readText(file("stopped")).empty(); })) << tmux.screen();
  EXPECT_EQ(readText(file("stopped")), readText(file("before")));

  // Each key is one key press: no line end is needed to end a wait.
  ASSERT_TRUE(Tmux::waitFor([&] {
    tmux.sendKeys("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return exists(file("rc"));
  })) << tmux.screen();
  EXPECT_EQ(readText(file("rc")), "0\n");
  EXPECT_EQ(readText(file("after")), readText(file("before")));
  EXPECT_NE(tmux.screen().find("Uncompressed files = 30"), std::string::npos) << tmux.screen();
}

}  // namespace
}  // namespace paksniff::e2e
