// Running the built paksniff binary as a child process on a real tree, with
// the process-level faults the fault tests need: standard output on a full
// device or into a pipe closed early, no controlling terminal, an
// unprivileged user. A guard kills a child that hangs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace reliability {

enum class Stdout {
  Pipe,        // read to the end
  DevFull,     // every write fails with ENOSPC
  ClosedEarly  // the reading end is closed after `readBeforeClose` bytes
};

struct ProcessSetup {
  std::vector<std::string> args;  // after the program name
  std::string cwd;
  Stdout stdoutMode = Stdout::Pipe;
  size_t readBeforeClose = 0;
  bool newSession = false;     // setsid: no controlling terminal
  bool asNobody = false;       // drop to uid and gid 65534 when running as root
  int guardSeconds = 60;       // a child still running then is killed
};

struct ProcessResult {
  bool exited = false;
  int status = -1;  // exit status when exited
  int signal = 0;   // terminating signal otherwise
  bool hung = false;
  std::string out, err;
};

inline ProcessResult runPaksniff(const ProcessSetup& setup) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (setup.newSession) setsid();
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (setup.stdoutMode == Stdout::DevFull) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(120);
    if (setup.asNobody && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(121);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PAKSNIFF_BINARY));
    for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PAKSNIFF_BINARY, argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.guardSeconds);
  bool outOpen = true, errOpen = true;
  if (setup.stdoutMode == Stdout::DevFull) {
    close(outPipe[0]);
    outOpen = false;
  }
  while (outOpen || errOpen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      bool isOut = fds[i].fd == outPipe[0];
      size_t want = sizeof buffer;
      if (isOut && setup.stdoutMode == Stdout::ClosedEarly) {
        want = std::min(want, setup.readBeforeClose - result.out.size());
      }
      ssize_t got = want == 0 ? 0 : read(fds[i].fd, buffer, want);
      if (got > 0) (isOut ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      bool closeNow = got <= 0 || (isOut && setup.stdoutMode == Stdout::ClosedEarly &&
                                   result.out.size() >= setup.readBeforeClose);
      if (closeNow) {
        close(fds[i].fd);
        (isOut ? outOpen : errOpen) = false;
      }
    }
  }
  if (outOpen) close(outPipe[0]);
  if (errOpen) close(errPipe[0]);

  int wstatus = 0;
  while (true) {
    pid_t done = waitpid(pid, &wstatus, result.hung ? 0 : WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline && !result.hung) {
      result.hung = true;
      kill(pid, SIGKILL);
      continue;
    }
    usleep(10000);
  }
  result.exited = WIFEXITED(wstatus);
  if (result.exited) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  return result;
}

}  // namespace reliability
