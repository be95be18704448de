// The Windows build under Wine against this build: over one tree (the demo
// collection, the DOS sample collection, ZIP and ARJ archives and symbolic
// links), and with --archives over a tree of archives of every kind, with
// DOS bytes on standard output, paksniff.exe writes byte for byte what
// paksniff writes, but for the drive letter of the start directory (the
// host's root is drive C: here, Wine's is Z:); with --json --hash its
// records carry the same digests. Symbolic links are what Wine shows as
// reparse points: a link to a directory is not walked on either host, a
// broken link is listed on neither, a link to a file is that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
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
  // ZIP and ARJ archives (those of every kind are in the archive tree).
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

// Archives of every kind both builds read: the DOS-era ones of
// ../shared/archives (ZIP of every PKZIP method, a damaged one among them;
// LZH with -lh1- and -lh5-; ARJ; a self-extracting LZH program) and, made
// here of programs in folders, a 7z, a tar.gz, an ISO 9660 image (Joliet
// and Rock Ridge) and ZIPs of bzip2, LZMA and xz members. The names of the
// archives made here, or empty with the reason when a tool is missing.
std::vector<std::string> makeArchiveTree(TempTree& tree, std::string& why) {
  using archive_test::quoted;
  using archive_test::shell;
  const std::string sevenZip = archive_test::sevenZip();
  for (const std::string& tool : {std::string("tar"), std::string("genisoimage")}) {
    if (!archive_test::haveTool(tool)) why = tool + " is not installed";
  }
  if (sevenZip.empty()) why = "7-Zip is not installed (Debian: 7zip)";
  if (!why.empty()) return {};
  std::error_code error;
  const fs::path shared = fs::path(PAKSNIFF_CORPUS_DIR).parent_path() / "archives";
  if (fs::is_directory(shared, error)) {
    tree.dir("SHARED");
    for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), tree.path("SHARED/" + entry.path().filename().string()));
    }
  } else {
    std::cerr << "note: no DOS-era archives at " << shared << "; comparing over those made here\n";
  }
  TempTree files("WF");
  int n = 0;
  for (const fixtures::Sample& sample : fixtures::sampleSet()) {
    files.file((n++ % 2 ? "GAMES/OLD/" : "GAMES/") + sample.name, sample.bytes);
  }
  files.file("README.TXT", "Programs of the archive tree.\r\n");
  const std::string out = quoted(tree.root()) + "/";
  const std::vector<std::pair<std::string, std::string>> made = {
      {"SET.7Z", sevenZip + " a -bso0 -bsp0 " + out + "SET.7Z ."},
      {"SET.TGZ", "tar czf " + out + "SET.TGZ ."},
      {"DISC.ISO", "genisoimage -quiet -J -R -o " + out + "DISC.ISO ."},
      {"BZ.ZIP", sevenZip + " a -tzip -mm=BZip2 -bso0 -bsp0 " + out + "BZ.ZIP ."},
      {"LZ.ZIP", sevenZip + " a -tzip -mm=LZMA -bso0 -bsp0 " + out + "LZ.ZIP ."},
      {"XZ.ZIP", sevenZip + " a -tzip -mm=xz -bso0 -bsp0 " + out + "XZ.ZIP ."},
  };
  std::vector<std::string> names;
  for (const auto& [name, command] : made) {
    EXPECT_EQ(shell("cd " + quoted(files.root()) + " && " + command), 0) << command;
    names.push_back(name);
  }
  return names;
}

// Reports as the Windows build writes them: host paths with Z: and
// backslashes, lines ended by CR LF.
std::string asWineReports(const std::string& text, const std::string& root) {
  std::string wine;
  for (char c : withDrive(text, root, "Z:" + root)) {
    if (c == '\n') wine += '\r';
    wine += c == '/' ? '\\' : c;
  }
  return wine;
}

TEST(WineListing, ArchivesOfEveryKindListAsThisBuildListsThem) {
  std::string why;
  std::string exe = windowsBinary(why);
  if (exe.empty()) GTEST_SKIP() << why;
  TempTree tree("WA");
  const std::vector<std::string> made = makeArchiveTree(tree, why);
  if (!why.empty()) GTEST_SKIP() << why;
  if (HasFailure()) return;
  const std::string linuxRoot = tree.dosRoot();
  const std::string wineRoot = "Z:" + linuxRoot.substr(2);

  const std::vector<std::vector<std::string>> optionSets = {
      {"--archives", "/L", "/V"}, {"--archives", "--deep", "*.*", "/A", "/L", "/N"}};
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
    // This build reads inside every archive made here (so the two cannot
    // agree by both passing them by).
    for (const std::string& archive : made) {
      EXPECT_NE(native.out.find(linuxRoot + archive + "\\"), std::string::npos) << archive;
    }
    EXPECT_EQ(windows.status, native.status) << windows.err;
    EXPECT_EQ(windows.out, withDrive(native.out, linuxRoot, wineRoot));
    EXPECT_EQ(windows.err, asWineReports(native.err, tree.root()));
  }
}

// Records as the Windows build writes them: each host path under `root`
// (a JSON string that starts with it) with Z: and backslashes up to the
// first '!' (a member's path in its archive keeps its '/'), the DOS paths
// on drive Z:.
std::string asWineRecords(const std::string& text, const std::string& root, const std::string& dosRoot) {
  std::string wine;
  const std::string hostStart = "\"" + root;
  size_t at = 0;
  for (size_t found = text.find(hostStart); found != std::string::npos; found = text.find(hostStart, at)) {
    size_t end = text.find('"', found + 1);
    if (end == std::string::npos) end = text.size();
    wine += text.substr(at, found - at) + "\"Z:";
    bool inMember = false;
    for (char c : text.substr(found + 1, end - found - 1)) {
      inMember = inMember || c == '!';
      wine += c == '/' && !inMember ? std::string("\\\\") : std::string(1, c);
    }
    at = end;
  }
  wine += text.substr(at);
  std::string dosInJson;
  for (char c : dosRoot) dosInJson += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return withDrive(wine, dosInJson, "Z:" + dosInJson.substr(2));
}

// --hash: both builds give every file (and, with --archives, every member
// of archives of every kind) the same SHA-256, SHA-1, MD5 and CRC-32: the
// records are the same but for the paths.
TEST(WineListing, DigestsAreThoseOfThisBuild) {
  std::string why;
  std::string exe = windowsBinary(why);
  if (exe.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> hash = {"--json", "--hash=sha256,sha1,md5,crc32", "/L"};
  auto compare = [&](const TempTree& tree, std::vector<std::string> options, size_t least) {
    std::string name;
    for (const std::string& option : options) name += option + " ";
    SCOPED_TRACE(name);
    ProcessResult native = run(PAKSNIFF_BINARY, options, tree.root());
    options.insert(options.begin(), exe);
    ProcessResult windows = run(PAKSNIFF_WINE_RUN, options, tree.root());
    ASSERT_TRUE(native.exited) << native.err;
    ASSERT_TRUE(windows.exited) << windows.err;
    // Every file record of this build has its four digests.
    size_t files = 0;
    for (size_t at = native.out.find("{\"type\":\"file\""); at != std::string::npos;
         at = native.out.find("{\"type\":\"file\"", at + 1)) {
      std::string record = native.out.substr(at, native.out.find('\n', at) - at);
      for (const char* digest : {"\"sha256\":\"", "\"sha1\":\"", "\"md5\":\"", "\"crc32\":\""}) {
        EXPECT_NE(record.find(digest), std::string::npos) << digest << " in " << record;
      }
      ++files;
    }
    EXPECT_GE(files, least);
    EXPECT_EQ(windows.status, native.status) << windows.err;
    EXPECT_EQ(windows.out, asWineRecords(native.out, tree.root(), tree.dosRoot()));
    EXPECT_EQ(windows.err, asWineReports(native.err, tree.root()));
  };

  // The sample collection, and the fixture maker's programs (so the run has
  // files when the collection is not there).
  TempTree files("WH");
  std::error_code error;
  size_t samples = 0;
  if (fs::is_directory(PAKSNIFF_CORPUS_DIR, error)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(PAKSNIFF_CORPUS_DIR)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), files.path(entry.path().filename()));
    }
  } else {
    std::cerr << "note: no sample collection at " << PAKSNIFF_CORPUS_DIR
              << "; comparing over the fixture maker's programs alone\n";
  }
  for (const fixtures::Sample& sample : fixtures::sampleSet()) {
    files.file("MADE/" + sample.name, sample.bytes);
    ++samples;
  }
  compare(files, hash, samples);

  // The members of archives of every kind, unpacked by each build's own
  // libraries.
  TempTree archives("WD");
  makeArchiveTree(archives, why);
  if (!why.empty()) GTEST_SKIP() << why;
  if (HasFailure()) return;
  std::vector<std::string> options = hash;
  options.push_back("--archives");
  compare(archives, options, samples);
}

}  // namespace
}  // namespace paksniff::e2e
