// The progress line on standard error: drawn in place on a terminal, never
// on a pipe, erased before the screen is used otherwise.
#include "platform/posix/host_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace
}  // namespace paksniff
