// Running a forked child or the probe program for the host platform tests,
// with a guard so that nothing can hang a test run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace paksniff::testing {

// What a child ended with: its exit status, or the signal that ended it.
struct ChildEnd {
  int status = -1;
  int signal = 0;
};

inline ChildEnd waitChild(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
  }
  if (WIFSIGNALED(raw)) return {-1, WTERMSIG(raw)};
  return {WEXITSTATUS(raw), 0};
}

// Runs `body` in a forked child, which the alarm ends if it hangs; the
// child's exit status is what `body` returns.
inline ChildEnd inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    _exit(body());
  }
  return waitChild(pid);
}

}  // namespace paksniff::testing
