// The scripts and the first page of the source tree: deps.sh installs what
// is missing without a word on standard output, so that ./run.sh > list.txt
// holds the listing alone, and the README's sample listing is what ./run.sh
// prints over the demo collection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(__FILE__).parent_path() / "../..";

// Every package missing (dpkg knows none), and an apt-get that talks on
// standard output as the real one does.
TEST(DepsScript, InstallersSpeakOnStandardError) {
  support::TempTree tree("DS");
  tree.file("bin/dpkg", "#!/bin/sh\nexit 1\n", 0755);
  tree.file("bin/apt-get",
            "#!/bin/sh\necho \"apt-get $*\" >> '" + tree.path("calls") +
                "'\necho 'Reading package lists... Done'\n",
            0755);
  tree.file("bin/sudo", "#!/bin/sh\nexec \"$@\"\n", 0755);
  const std::string bin = tree.path("bin");

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               std::vector<std::string>{"--tests"}}) {
    std::filesystem::remove(tree.path("calls"));
    support::ProcessSetup setup;
    setup.program = "/bin/bash";
    setup.args = {(kSourceDir / "deps.sh").string()};
    setup.args.insert(setup.args.end(), args.begin(), args.end());
    setup.setEnv = {{"PATH", bin + ":/usr/bin:/bin"}};
    setup.guardSeconds = 30;
    support::ProcessResult r = support::runProcess(setup);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Reading package lists... Done"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("installing: cmake"), std::string::npos) << r.err;
    // It did install: an update, then the packages.
    std::ifstream calls(tree.path("calls"));
    std::string update, install;
    std::getline(calls, update);
    std::getline(calls, install);
    EXPECT_EQ(update, "apt-get update");
    EXPECT_EQ(install.rfind("apt-get install -y cmake g++", 0), 0u) << install;
    EXPECT_EQ(install.find("libgtest-dev") != std::string::npos, !args.empty()) << install;
  }
}

// The lines of a listing without the boxes that name a directory: their
// width follows the length of the path, which differs from the README's.
std::vector<std::string> withoutPathBoxes(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 2 < lines.size() && lines[i + 1].find("C:\\") != std::string::npos &&
        lines[i].rfind("\u250C", 0) == 0) {
      i += 2;
      continue;
    }
    kept.push_back(lines[i]);
  }
  return kept;
}

TEST(ReadmeSample, IsWhatTheDemoListingPrints) {
  std::ifstream in(kSourceDir / "README.md");
  ASSERT_TRUE(in);
  std::vector<std::string> sample;
  bool inSample = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "    $ ./run.sh") {
      inSample = true;
    } else if (inSample && !line.empty() && line.rfind("    ", 0) != 0) {
      break;
    } else if (inSample) {
      sample.push_back(line.empty() ? line : line.substr(4));
    }
  }
  while (!sample.empty() && sample.back().empty()) sample.pop_back();
  ASSERT_GT(sample.size(), 10u) << "no sample listing after '$ ./run.sh' in the README";

  support::TempTree tree("RS");
  support::ProcessSetup make;
  make.program = PAKSNIFF_DEMO_MAKER;
  make.args = {tree.path("demo")};
  support::ProcessResult made = support::runProcess(make);
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;

  // As run.sh runs it.
  support::ProcessSetup list;
  list.program = PAKSNIFF_BINARY;
  list.args = {"--charset=utf-8", tree.path("demo") + "/", "/L"};
  list.setEnv = {{"TZ", "UTC"}};
  list.newSession = true;
  support::ProcessResult listed = support::runProcess(list);
  ASSERT_TRUE(listed.exited && listed.status == 0) << listed.err;
  std::vector<std::string> printed;
  std::istringstream out(listed.out);
  for (std::string line; std::getline(out, line);) printed.push_back(line);

  EXPECT_EQ(withoutPathBoxes(sample), withoutPathBoxes(printed));
}

}  // namespace
}  // namespace paksniff
