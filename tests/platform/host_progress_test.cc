// The progress line on standard error: drawn in place on a terminal, never
// on a pipe, erased before the screen is used otherwise.
#include "platform/host/host_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

std::string drain(int fd) {
  std::string got;
  char buffer[4096];
  struct pollfd p {fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    struct termios settings;
    if (slave >= 0 && tcgetattr(slave, &settings) == 0) {
      settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
      tcsetattr(slave, TCSANOW, &settings);
    }
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  int master = -1, slave = -1;
};

TEST(HostProgress, Text) {
  EXPECT_EQ(progressText(12345, 234), "scanned 12,345 files in 234 directories");
  EXPECT_EQ(progressText(1, 1), "scanned 1 file in 1 directory");
  EXPECT_EQ(progressText(0, 1000000), "scanned 0 files in 1,000,000 directories");
}

// Standard output elsewhere (a file): the line is drawn in place and erased
// at the end; output to the file does not disturb it.
TEST(HostProgress, DrawnInPlaceAndErased) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HostProgress progress(true, pty.slave, fds[1], 0, 0);
    progress.countDirectory();
    progress.countFile();
    std::string drawn = drain(pty.master);
    EXPECT_EQ(drawn, "\rscanned 0 files in 1 directory\x1b[K");
    progress.beforeStdout();
    EXPECT_EQ(drain(pty.master), "");
  }
  EXPECT_EQ(drain(pty.master), "\r\x1b[K");
  close(fds[0]);
  close(fds[1]);
}

// On the screen standard output uses, the line gives way to the listing and
// waits for a quiet spell; before a console action it is erased.
TEST(HostProgress, GivesWayOnASharedScreen) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  HostProgress progress(true, pty.slave, pty.slave, 0, 0);
  progress.countFile();
  EXPECT_NE(drain(pty.master), "");
  progress.beforeStdout();
  EXPECT_EQ(drain(pty.master), "\r\x1b[K");
  progress.countFile();
  EXPECT_NE(drain(pty.master), "");
  progress.beforeConsole();
  EXPECT_EQ(drain(pty.master), "\r\x1b[K");
}

// A signal that ends the run (C-c, kill) erases the line shown, then ends
// the process as it would have; a line already erased is left alone, and a
// signal the run was started with ignored stays ignored.
TEST(HostProgress, ErasedWhenASignalEndsTheRun) {
  const std::string drawn = "\rscanned 1 file in 0 directories\x1b[K";
  struct Case {
    int signal;
    bool erasedFirst;
    bool ignored;
    std::string screen;
  } cases[] = {
      {SIGINT, false, false, drawn + "\r\x1b[K"},
      {SIGTERM, false, false, drawn + "\r\x1b[K"},
      {SIGHUP, false, false, drawn + "\r\x1b[K"},
      {SIGTERM, true, false, drawn + "\r\x1b[K"},
      {SIGINT, false, true, drawn + "\r\x1b[K"},  // erased by the destructor
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    support::ChildEnd end = support::inChild([&] {
      if (c.ignored) signal(c.signal, SIG_IGN);
      int elsewhere = open("/dev/null", O_WRONLY);
      HostProgress progress(true, pty.slave, elsewhere, 0, 0);
      progress.countFile();
      if (c.erasedFirst) progress.beforeConsole();
      raise(c.signal);
      return 7;
    });
    EXPECT_EQ(end.signal, c.ignored ? 0 : c.signal) << c.signal;
    EXPECT_EQ(end.status, c.ignored ? 7 : -1) << c.signal;
    EXPECT_EQ(drain(pty.master), c.screen) << c.signal << (c.erasedFirst ? " erased first" : "");
  }
}

// Not on a pipe, not when turned off, and not before the run has taken its
// first second.
TEST(HostProgress, NeverWhereItDoesNotBelong) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HostProgress onPipe(true, fds[1], pty.slave, 0, 0);
    HostProgress off(false, pty.slave, fds[1], 0, 0);
    HostProgress early(true, pty.slave, fds[1], 60000, 0);
    for (int i = 0; i < 200; ++i) {
      onPipe.countFile();
      off.countFile();
      early.countFile();
    }
  }
  EXPECT_EQ(drain(pty.master), "");
  close(fds[1]);
  EXPECT_EQ(drain(fds[0]), "");
  close(fds[0]);
}

#ifdef PAKSNIFF_HOST_PROBE

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to twenty seconds for `ready`; a guard against hanging, not a
// measure of speed.
template <typename Ready>
bool waitFor(Ready ready) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// C-c typed in a real terminal (a tmux pane) while the line is shown, its
// listing going to a file: the line goes from the screen with the run, and
// the shell gets the signal's status.
TEST(HostProgress, InterruptedRunLeavesNoLineOnTheScreen) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  support::TempTree tree("PI");
  const std::string socket = tree.path("tmux.sock");
  auto tmux = [&](const std::string& command, const std::string& output = "/dev/null") {
    return system(("env -u TMUX tmux -S " + socket + " -f /dev/null " + command + " >" + output +
                   " 2>/dev/null")
                      .c_str());
  };
  auto screen = [&] {
    tmux("capture-pane -p -t probe", tree.path("screen"));
    return readFile(tree.path("screen"));
  };
  tree.file("run.sh", "trap : INT\n"
                      "cd " + tree.root() + "\n"
                      "printf 'BEFORE\\n'\n" +
                      PAKSNIFF_HOST_PROBE + " open pid > listing\n"
                      "echo $? > status.part\n"
                      "mv status.part status\n"
                      "sleep 30\n");
  ASSERT_EQ(tmux("new-session -d -s probe -x 80 -y 25 'sh " + tree.path("run.sh") + "'"), 0);
  struct KillServer {
    std::function<int(const std::string&, const std::string&)> tmux;
    ~KillServer() { tmux("kill-server", "/dev/null"); }
  } killServer{tmux};
  ASSERT_TRUE(waitFor([&] { return screen().find("scanned ") != std::string::npos; }))
      << "no progress line: " << screen();
  ASSERT_EQ(tmux("send-keys -t probe C-c"), 0);
  ASSERT_TRUE(waitFor([&] { return !readFile(tree.path("status")).empty(); })) << screen();
  EXPECT_EQ(readFile(tree.path("status")), std::to_string(128 + SIGINT) + "\n");
  std::string shown = screen();
  EXPECT_NE(shown.find("BEFORE"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("scanned"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^C"), std::string::npos) << shown;
}

#endif

}  // namespace
}  // namespace paksniff
