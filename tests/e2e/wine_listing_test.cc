// The Windows build under Wine against this build: over one tree (the demo
// collection, the DOS sample collection, ZIP and ARJ archives and symbolic
// links), with DOS bytes
// on standard output, paksniff.exe writes byte for byte what paksniff
// writes, but for the drive letter of the start directory (the host's root
// is drive C: here, Wine's is Z:). Symbolic links are what Wine shows as
// reparse points: a link to a directory is not walked on either host, a
// broken link is listed on neither, a link to a file is that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff::e2e {
namespace {

namespace fs = std::filesystem;
using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::error_code error;
    if (end > start && fs::exists(fs::path(dirs.substr(start, end - start)) / program, error)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// paksniff.exe as the environment (PAKSNIFF_WIN32_EXE) or the build names
// it; empty, with the reason, when the comparison cannot run here.
std::string windowsBinary(std::string& why) {
  if (!onPath("x86_64-w64-mingw32-g++-posix") && !onPath("x86_64-w64-mingw32-g++")) {
    why = "no MinGW-w64 cross compiler (Debian: g++-mingw-w64-x86-64-posix)";
    return "";
  }
  if (!onPath("wine64") && !onPath("wine") && !fs::exists("/usr/lib/wine/wine64")) {
    why = "Wine is not installed (Debian: wine64)";
    return "";
  }
  const char* fromEnv = std::getenv("PAKSNIFF_WIN32_EXE");
  std::string exe = fromEnv && *fromEnv ? fromEnv : PAKSNIFF_WIN32_EXE;
  if (exe.empty() || !fs::exists(exe)) {
    why = "paksniff.exe is not built here: build it (README, 'A Windows build') and set "
          "PAKSNIFF_WIN32_EXE to it";
    return "";
  }
  return exe;
}

ProcessResult run(const std::string& program, std::vector<std::string> args, const std::string& cwd) {
  ProcessSetup setup;
  setup.program = program;
  setup.args = std::move(args);
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", "UTC"}, {"WINEDEBUG", "-all"}};
  setup.newSession = true;
  setup.guardSeconds = 120;
  return runProcess(setup);
}

// The collection both builds list: the corpus and a few fixtures in the root
// (so runs without /L have files to show), the demo collection below it, and
// links.
void makeTree(TempTree& tree) {
  ProcessResult made = run(PAKSNIFF_DEMO_MAKER, {tree.path("DEMO")}, tree.root());
  ASSERT_TRUE(made.exited && made.status == 0) << made.err;
  std::error_code error;
  if (fs::is_directory(PAKSNIFF_CORPUS_DIR, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(PAKSNIFF_CORPUS_DIR)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), tree.path(entry.path().filename()));
    }
  }
  // The archives both builds read (the Windows build has no LZH reader).
  const fs::path archives = fs::path(PAKSNIFF_CORPUS_DIR).parent_path() / "archives";
  if (fs::is_directory(archives, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(archives)) {
      std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".ZIP" || extension == ".ARJ")) {
        tree.dir("ARCHIVES");
        fs::copy_file(entry.path(), tree.path("ARCHIVES/" + entry.path().filename().string()));
      }
    }
  }
  // A few programs of the fixture maker in the root too, so runs without /L
  // have files to show when the corpus is not there.
  for (const fixtures::Sample& sample : fixtures::sampleSet()) {
    if (sample.name == "PKL115XL.EXE" || sample.name == "ISEXE.COM" || sample.name == "SHRINK.COM") {
      tree.file(sample.name, sample.bytes);
    }
  }
  tree.file("LINKS/KEEP.COM", "\xB4\x4C\xCD\x21");
  tree.link("../DEMO/PACKED/LZ091.EXE", "LINKS/ASFILE.EXE");
  tree.link("../DEMO", "LINKS/DEMODIR");
  tree.link("NOWHERE.EXE", "LINKS/BROKEN.EXE");
}

std::string withDrive(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(WineListing, TheWindowsBuildWritesTheListingOfThisBuild) {
  std::string why;
  std::string exe = windowsBinary(why);
  if (exe.empty()) GTEST_SKIP() << why;
  if (!fs::is_directory(PAKSNIFF_CORPUS_DIR)) {
    std::cerr << "note: no sample collection at " << PAKSNIFF_CORPUS_DIR
              << "; comparing over the demo collection alone\n";
  }
  TempTree tree("WN");
  makeTree(tree);
  if (HasFatalFailure()) return;
  const std::string linuxRoot = tree.dosRoot();  // C:\TMP\WN...\ (upper case)
  const std::string wineRoot = "Z:" + linuxRoot.substr(2);

  const std::vector<std::vector<std::string>> optionSets = {
      {"/L"}, {"/L", "/V"}, {"/N"}, {"/L", "/N"}, {"/R"}, {"/L", "/R"}, {"/M"}, {"/L", "/M"},
      {"/X"}, {"/L", "/X"}, {"/L", "--deep"}, {"--archives", "/L", "/V"}};
  for (const std::vector<std::string>& options : optionSets) {
    std::string name;
    for (const std::string& option : options) name += option + " ";
    SCOPED_TRACE(name);
    ProcessResult native = run(PAKSNIFF_BINARY, options, tree.root());
    std::vector<std::string> wineArgs = {exe};
    wineArgs.insert(wineArgs.end(), options.begin(), options.end());
    ProcessResult windows = run(PAKSNIFF_WINE_RUN, wineArgs, tree.root());
    ASSERT_TRUE(native.exited) << native.err;
    ASSERT_TRUE(windows.exited) << windows.err;
    EXPECT_EQ(windows.status, native.status) << windows.err;
    ASSERT_FALSE(native.out.empty());
    EXPECT_EQ(windows.out, withDrive(native.out, linuxRoot, wineRoot));
  }
}

}  // namespace
}  // namespace paksniff::e2e
