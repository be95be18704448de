// Running a program as a child process for the tests that drive the built
// binary: arguments, working directory, environment, standard input, standard
// output into a pipe, onto a full device or into a pipe closed early, no
// controlling terminal, an unprivileged user; a guard kills a child that hangs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace paksniff::support {

enum class Stdout {
  Pipe,        // read to the end
  DevFull,     // every write fails with ENOSPC
  ClosedEarly  // the reading end is closed after `readBeforeClose` bytes
};

struct ProcessSetup {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // after the program name
  std::string cwd;                // empty: the test's own
  // Variables set (or replaced) in the inherited environment, and names
  // removed. LC_ALL is C unless set or removed here, so the program writes
  // DOS bytes whatever the test's own locale.
  std::vector<std::pair<std::string, std::string>> setEnv;
  std::vector<std::string> unsetEnv;
  bool hasStdin = false;  // feed `stdinText`; otherwise standard input is /dev/null
  std::string stdinText;
  Stdout stdoutMode = Stdout::Pipe;
  size_t readBeforeClose = 0;
  bool newSession = false;  // setsid: no controlling terminal
  bool asNobody = false;    // drop to uid and gid 65534 when running as root
  uid_t uid = static_cast<uid_t>(-1);  // or to this uid (and gid), when root
  int guardSeconds = 60;               // a child still running then is killed
};

struct ProcessResult {
  bool started = false;  // fork and exec succeeded
  bool exited = false;
  int status = -1;  // exit status when exited
  int signal = 0;   // terminating signal otherwise
  bool hung = false;
  std::string out, err;
};

ProcessResult runProcess(const ProcessSetup& setup);

// Whether the test process may switch a child to another user.
bool canDropPrivileges();

// What a forked child ended with: its exit status, or the signal that ended it.
struct ChildEnd {
  int status = -1;
  int signal = 0;
};

ChildEnd waitChild(pid_t pid);

// Runs `body` in a forked child of the test, which an alarm ends if it
// hangs; the child's exit status is what `body` returns.
ChildEnd inChild(const std::function<int()>& body);

}  // namespace paksniff::support
