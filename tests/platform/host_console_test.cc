// The console on the controlling terminal: a key wait in raw mode that
// leaves the terminal as it found it (checked in a real terminal under
// tmux), and nothing at all where there is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_test_tree.h"

namespace paksniff {
namespace {

TEST(HostConsole, WithoutATerminalNothingWaits) {
  testing::ChildEnd end = testing::inChild([] {
    setsid();  // no controlling terminal from here on
    HostPlatform host(0, nullptr);
    host.clearScreen();
    host.moveCursor(1, 24);
    host.soundOn(560);
    host.delayMs(50);
    host.soundOff();
    host.waitKey();  // the alarm of inChild would end a wait
    return 0;
  });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 0);
}

#ifdef PAKSNIFF_HOST_PROBE

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to ten seconds for `ready`; a guard against hanging, not a
// measure of speed.
template <typename Ready>
bool waitFor(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// One tmux server of our own running the probe's key wait in a shell that
// records the terminal's settings before and after.
class TmuxKeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = tree_.path("tmux.sock");  // goes with the tree
    std::ofstream(tree_.path("run.sh"))
        << "cd " << tree_.root() << "\n"
        << "stty -g > before\n"
        << PAKSNIFF_HOST_PROBE << " key pid\n"
        << "echo $? > status.part\n"
        << "stty -g > after\n"
        << "mv status.part status\n"
        << "sleep 30\n";
    ASSERT_EQ(tmux("new-session -d -s probe -x 80 -y 25 'sh " + tree_.path("run.sh") + "'"), 0);
    ASSERT_TRUE(waitFor([&] { return !readFile(tree_.path("pid")).empty(); })) << "the probe did not start";
    pid_ = std::atoi(readFile(tree_.path("pid")).c_str());
    std::string tty = paneTty();
    ASSERT_FALSE(tty.empty());
    // The key goes in once the terminal is in raw mode.
    ASSERT_TRUE(waitFor([&] {
      int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      struct termios settings;
      bool raw = fd >= 0 && tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
      if (fd >= 0) close(fd);
      return raw;
    })) << "the terminal never went into raw mode";
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
  }

  int tmux(const std::string& command, const std::string& output = "/dev/null") {
    return system(("env -u TMUX tmux -S " + socket_ + " -f /dev/null " + command + " >" + output +
                   " 2>/dev/null").c_str());
  }
  std::string paneTty() {
    std::string file = tree_.path("tty");
    tmux("display-message -p -t probe '#{pane_tty}'", file);
    std::string tty = readFile(file);
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    return tty;
  }
  // The probe's exit status once the shell has recorded everything.
  std::string finished() {
    EXPECT_TRUE(waitFor([&] { return !readFile(tree_.path("status")).empty(); })) << "the key wait did not end";
    return readFile(tree_.path("status"));
  }
  std::string before() { return readFile(tree_.path("before")); }
  std::string after() { return readFile(tree_.path("after")); }

  testing::TempTree tree_;
  std::string socket_;
  pid_t pid_ = 0;
};

TEST_F(TmuxKeyWait, KeyEndsTheWaitUnechoedAndSettingsAreRestored) {
  ASSERT_EQ(tmux("send-keys -t probe -l q"), 0);
  EXPECT_EQ(finished(), "0\n");
  EXPECT_FALSE(before().empty());
  EXPECT_EQ(after(), before());
  std::string screen = tree_.path("screen");
  tmux("capture-pane -p -t probe", screen);
  EXPECT_EQ(readFile(screen).find('q'), std::string::npos) << "the key was echoed";
}

TEST_F(TmuxKeyWait, SignalDuringTheWaitRestoresSettingsFirst) {
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_EQ(finished(), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(after(), before());
}

TEST_F(TmuxKeyWait, InterruptSignalRestoresSettingsFirst) {
  ASSERT_EQ(kill(pid_, SIGINT), 0);
  EXPECT_EQ(finished(), std::to_string(128 + SIGINT) + "\n");
  EXPECT_EQ(after(), before());
}

#endif

}  // namespace
}  // namespace paksniff
