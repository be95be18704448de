// Wires the host to the run: the host options first, then the DOS program.
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "run/driver.h"
#include "run/help.h"
#include "run/host_options.h"

int main(int argc, char** argv) {
  using paksniff::HostOptions;
  std::vector<std::string> args(argv + 1, argv + argc);
  HostOptions host = paksniff::parseHostOptions(args);
  paksniff::HostSettings settings;
  settings.form = host.form;
  settings.progress = !host.quiet && !host.features.json;
  settings.archives = host.archives;
  settings.jobs = host.jobs;
  paksniff::HostPlatform platform(host.args, settings);
  if (host.action == HostOptions::Action::error) {
    platform.reportError(host.error);
    return paksniff::kExitUsage;
  }
  if (host.action == HostOptions::Action::help) return paksniff::showHelp(platform);
  if (host.action == HostOptions::Action::version) return paksniff::showVersion(platform);
  std::string error;
  if (!platform.prepare(error)) {
    platform.reportError(error);
    return paksniff::kExitUsage;
  }
  return paksniff::runPaksniff(platform, host.features);
}
