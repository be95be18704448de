// What the host platform tests share: the scratch tree and the child runner
// of the test support, a HostPlatform made from an argument vector, and a
// working directory for the length of a test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host_platform.h"
#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff::testing {

using TempTree = support::TempTree;
using support::ChildEnd;
using support::inChild;
using support::waitChild;

// A HostPlatform whose command line holds `args`.
inline std::unique_ptr<HostPlatform> hostWithArgs(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string program = "paksniff";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return std::make_unique<HostPlatform>(static_cast<int>(argv.size() - 1), argv.data());
}

// The DOS path of a host directory, with its final '\', as the command tail
// translates it.
inline std::string dosPathOf(const std::string& hostDir) {
  return hostWithArgs({hostDir + "/"})->commandTail().substr(1);
}

// Makes `dir` the working directory for as long as it lives.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace paksniff::testing
