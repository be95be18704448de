// Wires the host to the run.
#include "platform/host_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  paksniff::HostPlatform platform(argc, argv);
  return paksniff::runPaksniff(platform);
}
