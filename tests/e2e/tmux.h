// A private tmux server (its own socket) holding one 80 x 25 pane, for
// running the program in a real terminal: start a script in the pane, read
// the screen back, type keys. Every wait is bounded; the server is killed
// when the object goes.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace paksniff::e2e {

// The tmux executable on PATH, or "" when there is none.
inline std::string findTmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

class Tmux {
 public:
  explicit Tmux(std::string program) : program_(std::move(program)) {
    static int serial = 0;
    socket_ = "paksniff-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  }
  ~Tmux() {
    if (!started_) return;
    tmux({"kill-server"});
    // The server leaves its socket file behind.
    const char* base = std::getenv("TMUX_TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/tmux-" +
                      std::to_string(getuid());
    std::error_code ignored;
    std::filesystem::remove(dir + "/" + socket_, ignored);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts the server with one pane running `command` (through sh).
  bool start(const std::string& command, int columns = 80, int rows = 25) {
    started_ = true;
    support::ProcessResult r =
        tmux({"-f", "/dev/null", "new-session", "-d", "-s", "main", "-x",
              std::to_string(columns), "-y", std::to_string(rows), command});
    return r.exited && r.status == 0;
  }

  // The visible screen, one text line per row, in UTF-8.
  std::string screen() { return tmux({"capture-pane", "-p", "-t", "main"}).out; }

  // tmux key names ("x", "C-c", "Enter").
  void sendKeys(const std::string& keys) { tmux({"send-keys", "-t", "main", keys}); }

  // Polls `done` every 50 ms for at most `seconds`.
  static bool waitFor(const std::function<bool()>& done, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  bool waitForText(const std::string& text, int seconds = 20) {
    return waitFor([&] { return screen().find(text) != std::string::npos; }, seconds);
  }

 private:
  support::ProcessResult tmux(std::vector<std::string> args) {
    support::ProcessSetup setup;
    setup.program = program_;
    setup.args = {"-u", "-L", socket_};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    setup.setEnv = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
    setup.unsetEnv = {"TMUX"};
    setup.guardSeconds = 20;
    return support::runProcess(setup);
  }

  std::string program_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace paksniff::e2e
