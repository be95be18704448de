// Catalogue output: --csv rows are the --json file records, and --hash
// digests are what the system's own tools compute over the same bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fixtures/program_files.h"
#include "support/json_parse.h"
#include "support/run_process.h"
#include "support/temp_tree.h"

namespace paksniff {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = PAKSNIFF_CORPUS_DIR;

support::ProcessResult run(std::vector<std::string> args) {
  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = std::move(args);
  return support::runProcess(setup);
}

// A strict RFC 4180 reader: rows of cells, each row ended by LF; false on
// a stray quote, an unended quoted cell or text after the last LF.
bool parseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
  rows.clear();
  std::vector<std::string> row;
  std::string cell;
  size_t at = 0;
  while (at < text.size()) {
    // A quote opens a quoted cell only while the cell is empty; after other text it reaches the
    // stray quote branch below and fails. The cell "a,b ""q"".com" reads as a,b "q".com.
    if (text[at] == '"' && cell.empty()) {
      ++at;
      for (;;) {
        if (at >= text.size()) return false;
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            cell += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        cell += text[at++];
      }
      // Only a comma, an LF or the end of the text may follow the closing quote. The separator is
      // left for the next turn of the loop, which stores the cell.
      if (at < text.size() && text[at] != ',' && text[at] != '\n') return false;
      continue;
    }
    const char c = text[at++];
    if (c == ',') {
      row.push_back(std::move(cell));
      // A moved-from string has no guaranteed content, so it is cleared before the next cell is
      // built in it.
      cell.clear();
    } else if (c == '\n') {
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else if (c == '"' || c == '\r') {
      // A CR fails here because rows end in LF alone; within a quoted cell it is kept as data.
      return false;
    } else {
      cell += c;
    }
  }
  // Each LF empties both row and cell, so anything left over is a last row without its LF: "a,b"
  // leaves a in the row and b in the cell.
  return row.empty() && cell.empty();
}

// The cell a JSON value makes.
std::string cellOf(const testjson::Value& v) {
  switch (v.kind) {
    // Null and the empty string make the same cell, so the CSV comparison can't tell them apart.
    case testjson::Value::Kind::Null: return "";
    case testjson::Value::Kind::Bool: return v.boolean ? "true" : "false";
    case testjson::Value::Kind::Number: return std::to_string(v.number);
    case testjson::Value::Kind::String: return v.string;
    default: return "?";
  }
}

// Takes the text before the first space of the tool's first line, where these tools print the
// digest ahead of the file name. If the tool can't be started or prints nothing the result is
// empty, and the comparison with a real digest fails.
std::string toolDigest(const std::string& tool, const fs::path& file) {
  std::string command = tool + " '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  char line[256] = {};
  std::string out = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  return out.substr(0, out.find(' '));
}

std::string crcOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  char hex[9];
  // Eight digits with leading zeros, lower case, plus the closing NUL fill the nine bytes of hex.
  std::snprintf(hex, sizeof hex, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return hex;
}

// A small tree with a comma, a quote and a name that is not UTF-8, a
// compressed file and an uncompressed one.
void fillSmallTree(support::TempTree& tree) {
  tree.file("PK.EXE", fixtures::pkliteFile(0x31, 0x0F));
  tree.file("a,b \"q\".com", fixtures::plainCom());
  // 0xE9 opens a three-byte UTF-8 sequence, but a full stop follows, so the name is not valid
  // UTF-8.
  tree.file("caf\xE9.exe", fixtures::plainExe());
  tree.file("SUB/LZ.EXE", fixtures::signatureFile(2));
}

TEST(Catalogue, EveryCsvRowIsItsJsonRecord) {
  support::TempTree tree("CT");
  fillSmallTree(tree);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, {"--hash=md5,sha256"}, {"--archives", "--deep"}}) {
    // With /L the walk goes down into SUB, which holds the fourth file.
    std::vector<std::string> args = {tree.root() + "/", "/L"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> jsonArgs = args, csvArgs = args;
    jsonArgs.push_back("--json");
    csvArgs.push_back("--csv");
    const support::ProcessResult json = run(jsonArgs), csv = run(csvArgs);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(csv.status, 0) << csv.err;
    std::string error;
    std::optional<std::vector<testjson::Value>> records = testjson::parseLines(json.out, &error);
    ASSERT_TRUE(records) << error;
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(parseCsv(csv.out, rows)) << csv.out;
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string>& header = rows.front();
    // Row 0 is the header, and the file records are matched to the rows after it in order.
    size_t row = 1;
    for (const testjson::Value& record : *records) {
      // Records of other types, such as the totals, have no CSV row and must not advance the row
      // counter.
      if (record["type"].string != "file") continue;
      ASSERT_LT(row, rows.size());
      ASSERT_EQ(rows[row].size(), header.size());
      std::map<std::string, std::string> cells;
      // Cells are looked up by column name, so the order of the columns may differ from that of
      // the JSON members.
      for (size_t c = 0; c < header.size(); ++c) cells[header[c]] = rows[row][c];
      for (const auto& [key, value] : record.members) {
        ASSERT_TRUE(cells.count(key)) << key;
        EXPECT_EQ(cells[key], cellOf(value)) << key;
      }
      // The column is in the header for every row, but the JSON member appears only in some
      // records; where it is absent the cell must be empty.
      EXPECT_EQ(cells["path_bytes_hex"].empty(), !record.has("path_bytes_hex"));
      ++row;
    }
    // Every row has been used, so the CSV holds none beyond the file records. The 5 below is the
    // header and the four files of the small tree.
    EXPECT_EQ(row, rows.size());
    EXPECT_EQ(row, 5u);
  }
}

TEST(Catalogue, DigestsAreThoseOfTheSystemsTools) {
  if (!fs::exists(kCorpus)) GTEST_SKIP() << "the sample collection is not at " << kCorpus;
  const support::ProcessResult json =
      run({kCorpus.string() + "/", "--json", "--hash=sha256,sha1,md5,crc32"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::optional<std::vector<testjson::Value>> records = testjson::parseLines(json.out);
  ASSERT_TRUE(records);
  int checked = 0;
  for (const testjson::Value& r : *records) {
    if (r["type"].string != "file") continue;
    const fs::path file = r["path"].string;
    EXPECT_EQ(r["sha256"].string, toolDigest("sha256sum", file)) << file;
    EXPECT_EQ(r["sha1"].string, toolDigest("sha1sum", file)) << file;
    EXPECT_EQ(r["md5"].string, toolDigest("md5sum", file)) << file;
    EXPECT_EQ(r["crc32"].string, crcOf(file)) << file;
    // The order asked.
    std::vector<std::string> names;
    for (const auto& [key, value] : r.members) names.push_back(key);
    // Stepping back four from the end needs at least four names, hence an assertion that stops the
    // test.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"sha256", "sha1", "md5", "crc32"}));
    ++checked;
  }
  // Without this a run that listed no files would pass with nothing compared.
  EXPECT_GT(checked, 10);
}

TEST(Catalogue, ACollectionHeldTwiceCountsItsDistinctFiles) {
  support::TempTree tree("CD");
  const std::string a = fixtures::signatureFile(1), b = fixtures::plainExe(), c = fixtures::plainCom();
  tree.file("ONE/A.EXE", a);
  tree.file("ONE/B.EXE", b);
  tree.file("ONE/C.COM", c);
  tree.file("TWO/A2.EXE", a);
  tree.file("TWO/B2.EXE", b);
  // One added byte makes this a file of its own, though it begins like C.COM.
  tree.file("TWO/ONLY.COM", c + "x");
  const support::ProcessResult json = run({tree.root() + "/", "/L", "--json", "--hash"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::optional<std::vector<testjson::Value>> records = testjson::parseLines(json.out);
  ASSERT_TRUE(records);
  const testjson::Value& totals = records->back();
  // The distinct contents are a, b, c and c with its extra byte. The duplicates count every file
  // that has a twin, both copies of a and both of b, which makes 4 and not the 2 surplus copies.
  EXPECT_EQ(totals["distinct_files"].number, 4);
  EXPECT_EQ(totals["duplicate_files"].number, 4);
  // Without --hash the totals are as they were.
  const support::ProcessResult plain = run({tree.root() + "/", "/L", "--json"});
  EXPECT_EQ(plain.out.find("distinct_files"), std::string::npos);
  EXPECT_EQ(plain.out.find("sha256"), std::string::npos);
}

// In turn: two output formats at once, --hash without --json or --csv, an unknown digest name, and
// an empty name after the last comma. Each must end with status 2 and a message on standard error,
// before anything reaches standard output.
TEST(Catalogue, OptionsThatCannotGoTogetherAreRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "--csv"}, {"--hash"}, {"--json", "--hash=sha3"},
        {"--csv", "--hash=md5,"}}) {
    const support::ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("paksniff: "), std::string::npos);
  }
}

}  // namespace
}  // namespace paksniff
