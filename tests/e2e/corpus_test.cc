// The built binary over the sample collection of real DOS program files:
// every .COM and .EXE file is listed once, with the label, the mark and the
// misnamed text that its MANIFEST.tsv belief calls for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/corpus_manifest.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

namespace fs = std::filesystem;
const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;

// The compressor a label names (after its mark character).
int labelCompressor(const std::string& label) {
  const std::pair<const char*, int> names[] = {
      {" -", 0},        {" LZEXE v. ", 1}, {" PKLITE v. ", 2}, {" DIET v. ", 3},
      {" LEXEM ", 4},   {" SHRINK ", 5},   {" SEA-AXE ", 6},   {" TINYPROG ", 7},
      {" EXECUTRIX ", 8}, {" SCRNCH ", 9}, {" ICE ", 10},      {" OPTLINK ", 11},
      {" EXEPACK ", 12},
  };
  for (const auto& [text, id] : names) {
    if (label.compare(1, std::string(text).size(), text) == 0) return id;
  }
  return -1;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool hasExeMark(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char mark[2] = {};
  return in.read(mark, 2) && mark[0] == 'M' && mark[1] == 'Z';
}

TEST(CorpusRun, LabelsAgreeWithManifest) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no sample collection at " << kCorpus;
  std::map<std::string, std::string> kinds = corpus::readManifest(kCorpus);
  ASSERT_FALSE(kinds.empty());

  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.cwd = kCorpus.string();
  setup.newSession = true;
  setup.guardSeconds = 120;
  support::ProcessResult r = support::runProcess(setup);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.status, 0);

  // Listing lines: name from column 1, size ending in column 24, label from 26.
  std::map<std::string, std::vector<std::string>> labels;
  for (size_t start = 0; start < r.out.size();) {
    size_t end = r.out.find("\r\n", start);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(start, end - start);
    start = end + 2;
    size_t blank = line.find(' ');
    if (line.size() > 25 && blank != std::string::npos && blank > 0 &&
        std::isalnum(static_cast<unsigned char>(line[0]))) {
      labels[line.substr(0, blank)].push_back(line.substr(25));
    }
  }

  size_t programs = 0;
  for (const auto& [file, kind] : kinds) {
    SCOPED_TRACE(file + ": " + kind);
    std::string extension = upper(fs::path(file).extension().string());
    auto found = labels.find(upper(file));
    if (extension != ".COM" && extension != ".EXE") {
      EXPECT_EQ(found, labels.end()) << "not a program file, yet listed";
      continue;
    }
    ++programs;
    ASSERT_NE(found, labels.end()) << "not listed";
    ASSERT_EQ(found->second.size(), 1u) << "listed more than once";
    const std::string& label = found->second[0];
    SCOPED_TRACE(label);

    int believed = corpus::believedCompressor(kind);
    if (corpus::unseenReason(file)) believed = 0;
    EXPECT_EQ(labelCompressor(label), believed);

    bool windows = corpus::believedWindows(kind);
    char mark = windows ? '\xB1' : corpus::believedOverlay(kind) ? '\xF0' : ' ';
    EXPECT_EQ(label[0], mark);

    // The misnamed text follows a table label; OPTLINK and EXEPACK labels
    // are whole and carry none.
    bool exe = hasExeMark(kCorpus / file);
    bool whole = believed == 11 || believed == 12;
    bool notCom = extension == ".COM" && exe && !whole;
    bool notExe = extension == ".EXE" && !exe;
    EXPECT_EQ(label.find("  Not .COM") != std::string::npos, notCom);
    EXPECT_EQ(label.find("  Not .EXE") != std::string::npos, notExe);
  }
  EXPECT_GT(programs, 0u);
  EXPECT_EQ(labels.size(), programs) << "a listed file is not in the manifest";
  EXPECT_NE(r.out.find("; Total = " + std::to_string(programs) + " "), std::string::npos);
}

}  // namespace
}  // namespace paksniff::e2e
