// Standard output of the host in its two forms (DOS bytes, host text), a
// failed write as a run-time stop, and a closed pipe as a quiet end.
#include "platform/host/host_stdout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host_test_tree.h"
#include "platform/platform.h"

namespace paksniff {
namespace {

// Everything readable from `fd` until nothing more comes for a while.
std::string drain(int fd) {
  std::string got;
  char buffer[4096];
  struct pollfd p {fd, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(HostStdout, DosBytesPassAsTheyAre) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HostStdout out(fds[1], false);
    EXPECT_FALSE(out.isDevice());
    out.write("\xDA\xC4\xBF X.EXE\r\n");
    EXPECT_EQ(drain(fds[0]), "");  // held until flushed
    out.flush();
  }
  EXPECT_EQ(drain(fds[0]), "\xDA\xC4\xBF X.EXE\r\n");
  close(fds[0]);
  close(fds[1]);
}

// Line ends become LF even when a CR LF is split between two writes; a CR
// of its own stays, and so does one at the very end.
TEST(HostStdout, HostTextIsUtf8WithLfLineEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HostStdout out(fds[1], true);
    out.write("\xDA\xC4\xBF X.EXE\r\n");
    out.write("A\r");
    out.write("\nB\rC\r\r\n");
    out.write("\xB1\xF0\r");
  }
  EXPECT_EQ(drain(fds[0]), "┌─┐ X.EXE\nA\nB\rC\r\n▒≡\r");
  close(fds[0]);
  close(fds[1]);
}

TEST(HostStdout, TerminalGetsUtf8LineByLine) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios settings;
  ASSERT_EQ(tcgetattr(slave, &settings), 0);
  settings.c_oflag &= static_cast<tcflag_t>(~OPOST);  // the bytes as written
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
  {
    HostStdout out(slave, true);
    EXPECT_TRUE(out.isDevice());
    out.write("\xDA\xC4\xBF \xB1\xF0\r\n");
    EXPECT_EQ(drain(master), "┌─┐ ▒≡\n");  // a completed line shows at once
    out.write("\x80");
  }
  EXPECT_EQ(drain(master), "Ç");
  close(slave);
  close(master);
}

TEST(HostStdout, FailedWriteStopsWithTheErrorNumber) {
  int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  HostStdout out(full, false);
  out.write("line\r\n");
  try {
    out.flush();
    FAIL() << "the write to /dev/full succeeded";
  } catch (const ProcessExit& stop) {
    EXPECT_EQ(stop.status, ENOSPC);
    EXPECT_NE(stop.message, "");
    EXPECT_EQ(stop.message.find('\n'), std::string::npos);
  }
  // A full buffer is passed on without a flush, and fails the same way.
  EXPECT_THROW(out.write(std::string(64 * 1024, 'x')), ProcessExit);
  close(full);
}

// Both streams one pipe (2>&1): the listing's whole lines go before a
// report; a line already half on the stream holds the report until its end
// comes, and a report still held at the end follows the listing's last bytes.
TEST(HostStdout, ReportsWaitForTheLineEndWhenTheStreamsAreOne) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HostStdout out(fds[1], false, fds[1]);
    EXPECT_TRUE(out.sharesStreamWithErrors());
    out.write("A.EXE  1\r\nB.E");
    out.report("paksniff: one");  // the half line is still buffered
    EXPECT_EQ(drain(fds[0]), "A.EXE  1\r\npaksniff: one\n");
    out.flush();
    EXPECT_EQ(drain(fds[0]), "B.E");
    out.report("paksniff: two");
    out.report("paksniff: three");
    EXPECT_EQ(drain(fds[0]), "");
    out.write("XE 2\r\nC.EXE 3\r\nD");
    out.flush();
    EXPECT_EQ(drain(fds[0]), "XE 2\r\npaksniff: two\npaksniff: three\nC.EXE 3\r\nD");
    out.report("paksniff: four");
    out.write("XE");
  }
  EXPECT_EQ(drain(fds[0]), "XEpaksniff: four\n");
  close(fds[0]);
  close(fds[1]);
}

// Streams apart: a report goes out at once, the listing stays buffered.
TEST(HostStdout, ReportsGoAtOnceWhenTheStreamsDiffer) {
  int out1[2], err2[2];
  ASSERT_EQ(pipe(out1), 0);
  ASSERT_EQ(pipe(err2), 0);
  {
    HostStdout out(out1[1], false, err2[1]);
    EXPECT_FALSE(out.sharesStreamWithErrors());
    out.write("A.EXE");
    out.flush();
    out.write("  1\r\nB");
    out.report("paksniff: \x1b[2Jname\nsecond");
    EXPECT_EQ(drain(err2[0]), "paksniff: \\x1b[2Jname\\x0asecond\n");
    EXPECT_EQ(drain(out1[0]), "A.EXE");
  }
  EXPECT_EQ(drain(out1[0]), "  1\r\nB");
  for (int fd : {out1[0], out1[1], err2[0], err2[1]}) close(fd);
}

// A line for standard error: every control byte as \xHH, code page 437 as
// UTF-8 on a terminal, one line end.
TEST(HostStdout, ErrorLineShowsControlBytes) {
  EXPECT_EQ(errorLine("a\x1b[2J\r\nb\x7f\x07\t", false), "a\\x1b[2J\\x0d\\x0ab\\x7f\\x07\\x09\n");
  EXPECT_EQ(errorLine("\x80\x1b", true), "\xC3\x87\\x1b\n");
  EXPECT_EQ(errorLine("\x80", false), "\x80\n");
  // Host text (a host path with an é) is UTF-8 already, on a terminal too.
  EXPECT_EQ(errorLine("caf\xC3\xA9\x1b", true, true), "caf\xC3\xA9\\x1b\n");
  EXPECT_EQ(errorLine("caf\xC3\xA9", false, true), "caf\xC3\xA9\n");
}

#ifdef PAKSNIFF_HOST_PROBE
// The probe writing `lines` lines to `stdoutFd`, its standard error to `errFd`.
pid_t startWriter(int stdoutFd, int errFd, const char* lines) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    dup2(stdoutFd, 1);
    dup2(errFd, 2);
    execl(PAKSNIFF_HOST_PROBE, PAKSNIFF_HOST_PROBE, "write", lines, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(HostStdoutProcess, FullDiskEndsTheRunWithStatus28AndOneLine) {
  int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  pid_t pid = startWriter(full, err[1], "1000");
  close(err[1]);
  std::string message = drain(err[0]);
  testing::ChildEnd end = testing::waitChild(pid);
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 28);
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  close(err[0]);
  close(full);
}

TEST(HostStdoutProcess, PipeClosedEarlyEndsTheRunQuietlyWithEpipe) {
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  pid_t pid = startWriter(out[1], err[1], "10000000");  // far more than a pipe holds
  close(out[1]);
  close(err[1]);
  char first[10];
  ASSERT_EQ(read(out[0], first, sizeof first), static_cast<ssize_t>(sizeof first));
  close(out[0]);  // as `head -c 10` does
  std::string message = drain(err[0]);
  testing::ChildEnd end = testing::waitChild(pid);
  EXPECT_EQ(end.signal, 0) << "ended by a signal, not by the failed write";
  EXPECT_EQ(end.status, EPIPE);
  EXPECT_EQ(message, "");
  close(err[0]);
}
#endif

}  // namespace
}  // namespace paksniff
