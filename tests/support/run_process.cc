/*
 * Runs a program in a forked child with pipes on its standard streams, and collects what it wrote
 * and how it ended. The environment and argument arrays are built in the parent; the child then
 * arranges its descriptors, directory and user, and calls execve. Meanwhile the parent feeds
 * standard input, drains both outputs until they close or the guard time is up, and reaps the
 * child. A further pipe tells a setup that failed from a program that ran. waitChild and inChild
 * do the smaller job of running a function of the test in a fork.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace paksniff::support {
namespace {

// The exit code of a child that failed before exec; it also reports the
// failure through a close-on-exec pipe, so the code is never taken for the
// program's own.
constexpr int kSetupFailed = 127;

// A name in both lists ends up set: `unsetEnv` filters the inherited entries alone, and the
// `setEnv` pairs are appended afterwards.
std::vector<std::string> childEnvironment(const ProcessSetup& setup) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::find(setup.unsetEnv.begin(), setup.unsetEnv.end(), name) !=
                    setup.unsetEnv.end();
    for (const auto& [key, value] : setup.setEnv) replaced = replaced || key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : setup.setEnv) env.push_back(key + "=" + value);
  bool localeChosen = std::find(setup.unsetEnv.begin(), setup.unsetEnv.end(), "LC_ALL") !=
                      setup.unsetEnv.end();
  for (const auto& [key, value] : setup.setEnv) localeChosen = localeChosen || key == "LC_ALL";
  if (!localeChosen) env.push_back("LC_ALL=C");
  return env;
}

// Goes on after a partial write and gives up without a word on an error, since a child may well
// end before it has read all its input.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

// The same test guards the switch of user in runProcess, where a child not running as root
// silently keeps its user.
bool canDropPrivileges() { return geteuid() == 0; }

ProcessResult runProcess(const ProcessSetup& setup) {
  // The early returns below hand this back with `started` still false.
  ProcessResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0) return result;
  if (pipe(errPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  int execPipe[2] = {-1, -1};
  if (pipe(inPipe) != 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    return result;
  }
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
      close(fd);
    }
    return result;
  }
  // Built before the fork: the child only calls async-signal-safe functions.
  std::vector<std::string> env = childEnvironment(setup);
  // These pointers reach into the strings of `env`, as those of `argv` do into `argStrings`, so
  // neither vector may change before the fork.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings;
  argStrings.push_back(setup.program);
  argStrings.insert(argStrings.end(), setup.args.begin(), setup.args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // `asNobody` wins over `uid`; a uid of -1 keeps the test's own user.
  uid_t targetUid = setup.asNobody ? 65534 : setup.uid;

  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1],
                   execPipe[0], execPipe[1]}) {
      close(fd);
    }
    return result;
  }
  if (pid == 0) {
    if (setup.newSession) setsid();
    if (setup.hasStdin) {
      dup2(inPipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    if (setup.stdoutMode == Stdout::DevFull) {
      int full = open("/dev/full", O_WRONLY);
      dup2(full, 1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    // The copies on 0, 1 and 2 are enough. A child that kept inPipe[1] would hold its own standard
    // input open and never read the end of it.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]}) {
      close(fd);
    }
    close(execPipe[0]);
    // An ignored signal stays ignored across exec, so without this a test process that ignores
    // SIGPIPE would change how the program ends on a closed pipe.
    signal(SIGPIPE, SIG_DFL);
    auto fail = [&]() {
      char failed = 1;
      ssize_t ignored = write(execPipe[1], &failed, 1);
      (void)ignored;
      _exit(kSetupFailed);
    };
    // Done before execve, so a relative `program` is looked up from `cwd`.
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) fail();
    if (targetUid != static_cast<uid_t>(-1) && geteuid() == 0) {
      // The groups go first: once setuid has given up root, the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(targetUid) != 0 || setuid(targetUid) != 0) {
        fail();
      }
    }
    execve(setup.program.c_str(), argv.data(), envp.data());
    fail();
  }
  // The parent must drop its copies of the child's ends, or the reads below would never see the
  // end of a stream.
  close(execPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  // Standard input is small in every test: written at once, then closed.
  struct sigaction ignore {}, previous {};
  // A child that ends without reading then makes write fail with EPIPE, where the signal would
  // kill the test itself.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  if (setup.hasStdin) writeAll(inPipe[1], setup.stdinText);
  close(inPipe[1]);
  sigaction(SIGPIPE, &previous, nullptr);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(setup.guardSeconds);
  bool outOpen = true, errOpen = true;
  // Standard output goes to the device here, so standard error is the one stream left to drain.
  if (setup.stdoutMode == Stdout::DevFull) {
    close(outPipe[0]);
    outOpen = false;
  }
  // Both streams are polled together: were they read in turn, a child that filled the waiting pipe
  // would block.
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
    // An interrupted poll goes on to the loop below, which does nothing as `revents` is still 0.
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up is read as well: bytes left in the pipe come first, then a read of 0 closes the
      // stream.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      bool isOut = fds[i].fd == outPipe[0];
      size_t want = sizeof buffer;
      if (isOut && setup.stdoutMode == Stdout::ClosedEarly) {
        // Never reads past the limit: with `readBeforeClose` 100 and 60 bytes held, 40 are asked
        // for. With a limit of 0, nothing is read and the pipe is closed at its first event.
        want = std::min(want, setup.readBeforeClose - result.out.size());
      }
      ssize_t got = want == 0 ? 0 : read(fds[i].fd, buffer, want);
      if (got < 0 && errno == EINTR) continue;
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
    // A child may close its outputs and run on, so it is looked at every 10 ms until the deadline.
    // Once it is killed, the wait can block.
    pid_t done = waitpid(pid, &wstatus, result.hung ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      close(execPipe[0]);
      return result;
    }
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
  char failed = 0;
  // The child is gone, so this cannot block. A successful exec closed the pipe unwritten, which
  // reads as 0; a failed setup left one byte. In that case `exited` and `status` are filled too,
  // so `started` has to be checked first.
  ssize_t reported;
  do {
    reported = read(execPipe[0], &failed, 1);
  } while (reported < 0 && errno == EINTR);
  close(execPipe[0]);
  result.started = reported == 0;
  return result;
}

ChildEnd waitChild(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
  }
  if (WIFSIGNALED(raw)) return {-1, WTERMSIG(raw)};
  return {WEXITSTATUS(raw), 0};
}

// _exit keeps the child from running the test's exit handlers or flushing its copied stdio
// buffers. It passes on the low 8 bits alone, so a `body` returning 256 shows as 0. A child ended
// by the alarm has status -1 and signal SIGALRM.
ChildEnd inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(body());
  }
  return waitChild(pid);
}

}  // namespace paksniff::support
