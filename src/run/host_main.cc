/*
 * Turns the arguments into settings and a platform, then takes one way out: a usage error, the
 * help, the version or the run itself. The platform is built before the action is looked at, since
 * even an error report goes out through it; prepare is called only when a run is really wanted.
 */
#include "run/host_main.h"

#include <utility>

#include "run/driver.h"
#include "run/help.h"
#include "run/host_options.h"

namespace paksniff {

int runFromArguments(const std::vector<std::string>& args,
                     decltype(HostSettings::hostTreeLayer) hostTreeLayer) {
  HostOptions host = parseHostOptions(args);
  HostSettings settings;
  settings.form = host.form;
  // This covers --csv too, because the parser sets features.json for both formats.
  settings.progress = !host.quiet && !host.features.json;
  settings.archives = host.archives;
  settings.jobs = host.jobs;
  settings.hostTreeLayer = std::move(hostTreeLayer);
  HostPlatform platform(host.args, settings);
  if (host.action == HostOptions::Action::error) {
    platform.reportHostError(host.error);
    return kExitUsage;
  }
  if (host.action == HostOptions::Action::help) return showHelp(platform);
  if (host.action == HostOptions::Action::version) return showVersion(platform);
  std::string error;
  if (!platform.prepare(error)) {
    platform.reportHostError(error);
    return kExitUsage;
  }
  Features features = host.features;
  features.archives = host.archives;
  return runPaksniff(platform, features);
}

}  // namespace paksniff
