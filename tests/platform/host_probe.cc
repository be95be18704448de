// A small program over HostPlatform that the platform tests run where an
// in-process test cannot: in a terminal, and at the end of a pipeline.
//   host_probe key PIDFILE   writes its process id, then waits for one key
//   host_probe write LINES   writes LINES lines of text to standard output
//   host_probe open PIDFILE  writes its process id, then opens that file
//                            (a DOS name in the working directory) every
//                            millisecond for a minute: a long run's
//                            progress line
#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/host_platform.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  paksniff::HostPlatform platform(1, argv);
  try {
    if (mode == "key") {
      std::ofstream(argv[2]) << getpid() << "\n";
      platform.waitKey();
    } else if (mode == "write") {
      long lines = std::atol(argv[2]);
      std::string line(78, '\xC4');
      line += "\r\n";
      for (long i = 0; i < lines; ++i) platform.writeOut(line);
      platform.flushOut();
    } else if (mode == "open") {
      std::ofstream(argv[2]) << getpid() << "\n";
      struct timespec millisecond {0, 1000000};
      for (int i = 0; i < 60000; ++i) {
        if (auto file = platform.openRead(argv[2])) file->close();
        nanosleep(&millisecond, nullptr);
      }
    } else {
      return 2;
    }
  } catch (const paksniff::ProcessExit& stop) {
    if (!stop.message.empty()) platform.writeError(stop.message);
    return stop.status;
  }
  return 0;
}
