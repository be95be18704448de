// Wires the host to the run.
#include <string>
#include <vector>

#include "run/host_main.h"

int main(int argc, char** argv) {
  if (argc < 1) return paksniff::runFromArguments({});
  return paksniff::runFromArguments(std::vector<std::string>(argv + 1, argv + argc));
}
