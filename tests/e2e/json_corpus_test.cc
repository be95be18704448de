// --json over the sample collection of real DOS program files, read where it
// lies: every record parses, the records agree with the DOS listing of the
// same run, and compressor and version agree with MANIFEST.tsv wherever the
// listing does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/corpus_manifest.h"
#include "support/json_listing.h"
#include "support/json_parse.h"
#include "support/run_process.h"

namespace paksniff::e2e {
namespace {

namespace fs = std::filesystem;
using testjson::Value;

// The collection: PAKSNIFF_CORPUS_DIR from the environment, else the one
// the build was configured with.
fs::path corpusDir() {
  const char* fromEnvironment = std::getenv("PAKSNIFF_CORPUS_DIR");
  return fromEnvironment && *fromEnvironment ? fs::path(fromEnvironment) : fs::path(PAKSNIFF_CORPUS_DIR);
}

support::ProcessResult runIn(const fs::path& dir, std::vector<std::string> args) {
  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = std::move(args);
  setup.cwd = dir.string();
  setup.setEnv = {{"TZ", "UTC"}};
  setup.newSession = true;
  setup.guardSeconds = 120;
  return support::runProcess(setup);
}

// The version numbers a believed kind names ("PKLITE 1.12 registered",
// "LZEXE 0.91e", "header reports 1.20 + extra flag").
std::vector<std::string> versionsIn(const std::string& kind) {
  std::vector<std::string> found;
  static const std::regex number(R"((\d)\.(\d\d))");
  for (std::sregex_iterator it(kind.begin(), kind.end(), number), end; it != end; ++it) {
    found.push_back(it->str());
  }
  return found;
}

// The version number of a record or label: digits only, no X or L.
std::string versionNumber(const std::string& version) {
  return version.substr(0, version.find_first_not_of("0123456789.?"));
}

TEST(JsonCorpus, RecordsParseAndAgreeWithTheListingAndTheManifest) {
  const fs::path corpus = corpusDir();
  if (!fs::is_directory(corpus)) {
    GTEST_SKIP() << "no sample collection at " << corpus
                 << " (set PAKSNIFF_CORPUS_DIR to where it lies)";
  }
  std::map<std::string, std::string> kinds = corpus::readManifest(corpus);
  ASSERT_FALSE(kinds.empty()) << "MANIFEST.tsv unreadable";

  support::ProcessResult json = runIn(corpus, {"--json"});
  support::ProcessResult listing = runIn(corpus, {"--charset=cp437"});
  ASSERT_TRUE(json.exited && listing.exited);
  EXPECT_EQ(json.status, 0);

  std::string error;
  std::optional<std::vector<Value>> records = testjson::parseLines(json.out, &error);
  ASSERT_TRUE(records) << error;
  ASSERT_GE(records->size(), 2u);
  std::vector<jsonlisting::ListedFile> listed = jsonlisting::parseListing(listing.out, false, false);
  std::vector<const Value*> files = jsonlisting::expectFilesAgree(listed, *records);
  jsonlisting::expectTotalsAgree(listing.out, records->back());
  ASSERT_EQ(files.size(), listed.size());

  const char* names[] = {"", "LZEXE", "PKLITE", "DIET", "LEXEM", "SHRINK", "SEA-AXE",
                         "TINYPROG", "EXECUTRX", "SCRNCH", "ICE", "OPTLINK", "EXEPACK"};
  size_t compressorsAgreeing = 0, versionsAgreeing = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const Value& f = *files[i];
    const std::string name = listed[i].name;
    auto kind = kinds.find(name);
    ASSERT_NE(kind, kinds.end()) << name << " is not in the manifest";
    SCOPED_TRACE(name + ": " + kind->second);
    EXPECT_EQ(f["path"].string, fs::canonical(corpus / name).string());

    CompressorId believed = corpus::believedCompressor(kind->second);
    if (corpus::unseenReason(name)) believed = 0;
    const jsonlisting::LabelFacts shown = jsonlisting::readLabel(listed[i].label);
    if (shown.compressor == names[believed]) {
      EXPECT_EQ(jsonlisting::stringOr(f["compressor"], ""), names[believed]);
      ++compressorsAgreeing;
    }
    // A PKLITE program may name its own version and its header another; the
    // listing agrees when its number is one of those the manifest names.
    std::vector<std::string> believedVersions = versionsIn(kind->second);
    auto believes = [&](const std::string& version) {
      return std::find(believedVersions.begin(), believedVersions.end(),
                       versionNumber(version)) != believedVersions.end();
    };
    if (!shown.version.empty() && believes(shown.version)) {
      EXPECT_TRUE(believes(jsonlisting::stringOr(f["version"], "")));
      ++versionsAgreeing;
    }
  }
  // The collection's labels agree with it almost everywhere.
  EXPECT_GE(compressorsAgreeing, files.size() - 2);
  EXPECT_GT(versionsAgreeing, 5u);
}

}  // namespace
}  // namespace paksniff::e2e
