// Archives decoded by a pool change nothing a run shows: over a tree of
// archives of every kind (damaged ones, nested ones, programs beside them)
// and over the DOS-era samples, each command line with --archives gives the
// same standard output, standard error and exit status with --jobs=1 (no
// thread) as with a pool of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "archive/archive_test_support.h"
#include "fixtures/program_files.h"
#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff::e2e {
namespace {

namespace fs = std::filesystem;
using archive_test::haveTool;
using archive_test::LzhMember;
using archive_test::quoted;
using archive_test::shell;
using archive_test::stored;
using archive_test::ZipMember;
using support::ProcessResult;
using support::ProcessSetup;
using support::TempTree;

ProcessResult runIn(const std::string& cwd, std::vector<std::string> args) {
  ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = std::move(args);
  setup.cwd = cwd;
  setup.setEnv = {{"TZ", "UTC"}};
  setup.newSession = true;
  setup.guardSeconds = 120;
  return runProcess(setup);
}

// The command lines compared, each with --archives.
const std::vector<std::vector<std::string>> kForms = {
    {"/L"}, {"/L", "/X"}, {"/L", "/V"}, {"/L", "/R"}, {"--json", "/L"}, {"--deep", "/L"}};

void expectSameOver(const std::string& cwd, const std::string& root) {
  for (const std::vector<std::string>& form : kForms) {
    std::vector<std::string> serial = {"--archives", "--jobs=1", root};
    std::vector<std::string> pooled = {"--archives", "--jobs=8", root};
    serial.insert(serial.end(), form.begin(), form.end());
    pooled.insert(pooled.end(), form.begin(), form.end());
    ProcessResult one = runIn(cwd, serial);
    ProcessResult many = runIn(cwd, pooled);
    const std::string what = form[0] + (form.size() > 1 ? " " + form[1] : "");
    ASSERT_TRUE(one.exited && many.exited) << what;
    EXPECT_FALSE(one.out.empty()) << what;
    EXPECT_EQ(many.status, one.status) << what;
    EXPECT_EQ(many.out, one.out) << what;
    EXPECT_EQ(many.err, one.err) << what;
  }
}

std::string programOf(int i) {
  switch (i % 4) {
    case 0: return fixtures::signatureFile(1 + i % 17);
    case 1: return fixtures::exepackFile(2000 + 37 * i);
    case 2: return fixtures::plainExe(900 + 13 * i);
    default: return fixtures::plainCom(300 + i);
  }
}

// A directory of archives: ZIPs (deflated, stored, one nested in another,
// one cut short, one whose members lie of their sizes), LZHs, and what the
// installed tools make (7z solid and not, tar.gz, tar.bz2, ARJ), with
// programs and texts inside and programs beside them.
void writeArchives(TempTree& tree, const std::string& dir, int count) {
  for (int a = 0; a < count; ++a) {
    const std::string name = dir + "/A" + std::to_string(a);
    std::vector<ZipMember> members;
    for (int p = 0; p < 3 + a % 4; ++p) {
      members.push_back(stored("P" + std::to_string(p) + (p % 2 ? ".EXE" : ".COM"), programOf(a + p), a % 3 ? 8 : 0));
    }
    members.push_back(stored("DOC/README.TXT", archive_test::noise(3000 + 100 * a, static_cast<uint32_t>(a)), 8));
    switch (a % 6) {
      case 0: case 1:
        tree.file(name + ".ZIP", archive_test::zipArchive(members));
        break;
      case 2: {
        // A ZIP inside a ZIP, beside a program.
        std::vector<ZipMember> outer = {stored("INNER.ZIP", archive_test::zipArchive(members), 8),
                                        stored("OUT.EXE", programOf(a), 8)};
        tree.file(name + ".ZIP", archive_test::zipArchive(outer));
        break;
      }
      case 3: {
        std::string cut = archive_test::zipArchive(members);
        tree.file(name + ".ZIP", cut.substr(0, cut.size() * 2 / 3));
        break;
      }
      case 4: {
        members[0].statedSize = 5000000;
        tree.file(name + ".ZIP", archive_test::zipArchive(members));
        break;
      }
      default: {
        std::vector<LzhMember> lzh;
        for (const ZipMember& m : members) {
          LzhMember l;
          l.name = m.name;
          l.data = m.data;
          lzh.push_back(l);
        }
        tree.file(name + ".LZH", archive_test::lzhArchive(lzh));
        break;
      }
    }
    tree.file(dir + "/PROG" + std::to_string(a) + ".EXE", programOf(a + 1));
  }
  // What the tools make, from a folder of programs.
  const std::string src = tree.path(dir + "/SRC");
  for (int p = 0; p < 6; ++p) tree.file(dir + "/SRC/T" + std::to_string(p) + ".EXE", programOf(p + 5));
  const std::string out = tree.path(dir) + "/";
  const std::string seven = archive_test::sevenZip();
  if (!seven.empty()) {
    shell("cd " + quoted(src) + " && " + seven + " a -bd -bso0 -ms=on " + quoted(out + "S.7Z") + " . >/dev/null");
    shell("cd " + quoted(src) + " && " + seven + " a -bd -bso0 -ms=off -m0=BZip2 " + quoted(out + "N.7Z") +
          " . >/dev/null");
  }
  if (haveTool("tar")) {
    shell("cd " + quoted(src) + " && tar -czf " + quoted(out + "T.TGZ") + " . && tar -cjf " +
          quoted(out + "T.TBZ") + " .");
  }
  if (haveTool("arj")) shell("cd " + quoted(src) + " && arj a -y " + quoted(out + "J.ARJ") + " *.EXE >/dev/null");
}

TEST(ArchiveJobs, SameOutputWithAndWithoutThreadsOverArchivesOfEveryKind) {
  TempTree tree("AJ");
  // Enough archives that the pool has a window to fill, in two directories
  // and one beneath them.
  writeArchives(tree, "ONE", 40);
  writeArchives(tree, "TWO", 18);
  writeArchives(tree, "TWO/DEEP", 7);
  expectSameOver(tree.root(), tree.root() + "/");
}

TEST(ArchiveJobs, SameOutputWithAndWithoutThreadsOverTheSamples) {
  const fs::path samples = fs::path(PAKSNIFF_CORPUS_DIR).parent_path() / "archives";
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no samples at " << samples;
  expectSameOver(samples.string(), samples.string() + "/");
}

}  // namespace
}  // namespace paksniff::e2e
