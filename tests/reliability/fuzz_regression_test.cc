// Command tails the fuzzers flagged, kept as whole runs: each must end
// normally with everything it wrote passed on, and list what it says.
#include <string>

#include <gtest/gtest.h>

#include "platform/memory/virtual_platform.h"
#include "run/driver.h"
#include "fixtures/program_files.h"

namespace reliability {
namespace {

struct Case {
  const char* name;
  std::string tail;
  std::string expected;  // a text the output must hold
};

TEST(FuzzRegression, OddCommandTailsEndNormally) {
  const Case cases[] = {
      // A ':' inside a name cuts the directory there (as DOS does); the
      // search in that non-directory finds nothing.
      {"colon in a name", "FOO:BAR", "No files matching BAR*.COM in C:\\WORK\\FOO:"},
      // Quoted texts longer than a DOS string: kept whole in redirect mode.
      {"long quoted texts", "/R '" + std::string(300, 'B') + "' '" + std::string(300, 'A') + "'",
       std::string(300, 'B') + " X.EXE        " + std::string(300, 'A')},
      // A file pattern far beyond a DOS command line.
      {"long file pattern", std::string(400, 'X'), "No files matching XXXXXXXX*.COM"},
  };
  for (const Case& c : cases) {
    paksniff::VirtualPlatform platform;
    platform.setCurrentDirectory("C:\\WORK");
    platform.addFile("C:\\WORK\\X.EXE", paksniff::fixtures::plainExe(100));
    platform.setCommandTail(c.tail);
    EXPECT_EQ(paksniff::runPaksniff(platform), 0) << c.name;
    EXPECT_EQ(platform.flushed(), platform.written()) << c.name;
    EXPECT_NE(platform.flushed().find(c.expected), std::string::npos)
        << c.name << "\n" << platform.flushed();
    EXPECT_TRUE(platform.errors().empty()) << c.name;
  }
}

}  // namespace
}  // namespace reliability
