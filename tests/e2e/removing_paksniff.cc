// paksniff with a file taken away while it runs: the host path in
// PAKSNIFF_REMOVE is removed when the run (or a thread reading ahead for it)
// first opens a file of the host name PAKSNIFF_REMOVE_AT_OPEN_OF, that is
// once the directory holding both has been listed.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/host_main.h"
#include "support/open_hook_tree.h"

int main(int argc, char** argv) {
  const char* doomed = std::getenv("PAKSNIFF_REMOVE");
  const char* trigger = std::getenv("PAKSNIFF_REMOVE_AT_OPEN_OF");
  const std::string path = doomed ? doomed : "";
  const std::string name = trigger ? trigger : "";
  auto removed = std::make_shared<std::once_flag>();
  return paksniff::runFromArguments(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)),
      [=](std::unique_ptr<paksniff::HostTree> base) -> std::unique_ptr<paksniff::HostTree> {
        return std::make_unique<paksniff::support::OpenHookTree>(
            std::move(base), [=](const std::string& opened) {
              if (opened == name) std::call_once(*removed, [&] { ::unlink(path.c_str()); });
            });
      });
}
