// The man page and the usage screen name the same options.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/run_process.h"

namespace paksniff {
namespace {

const std::filesystem::path kManPage =
    std::filesystem::path(__FILE__).parent_path() / "../../doc/paksniff.1";

// Every option written as "/" and one or two capital letters standing alone
// (so "/Un" and lower-case examples such as "/u/r" are not taken).
std::set<std::string> optionsNamedIn(const std::string& text) {
  auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  std::set<std::string> options;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/' || (i > 0 && isLetter(text[i - 1]))) continue;
    size_t end = i + 1;
    while (end < text.size() && std::isupper(static_cast<unsigned char>(text[end]))) ++end;
    const size_t length = end - i - 1;
    if (length >= 1 && length <= 2 && (end == text.size() || !isLetter(text[end]))) {
      options.insert(text.substr(i, length + 1));
    }
  }
  return options;
}

TEST(ManPage, NamesEveryOptionOfTheUsageScreenAndNoOther) {
  std::ifstream in(kManPage);
  ASSERT_TRUE(in) << kManPage;
  const std::string manPage{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = {"?"};
  setup.newSession = true;
  const support::ProcessResult usage = support::runProcess(setup);
  ASSERT_TRUE(usage.exited);
  ASSERT_EQ(usage.status, 0);

  const std::set<std::string> onScreen = optionsNamedIn(usage.out);
  // The screen's own list, so the comparison cannot pass on two empty sets.
  const std::set<std::string> expected = {
      "/A",  "/C",  "/CL", "/CP", "/CD", "/CU", "/CX", "/CC", "/CS", "/CA", "/CT", "/CI",
      "/CO", "/CE", "/U",  "/M",  "/E",  "/S",  "/D",  "/N",  "/T",  "/X",  "/L",  "/P",
      "/V",  "/R"};
  EXPECT_EQ(onScreen, expected);
  EXPECT_EQ(optionsNamedIn(manPage), onScreen);
}

// Every host option of --help is documented, as the man page writes a
// hyphen ("\\-").
TEST(ManPage, NamesEveryHostOptionOfTheHelp) {
  std::ifstream in(kManPage);
  ASSERT_TRUE(in) << kManPage;
  const std::string manPage{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  support::ProcessSetup setup;
  setup.program = PAKSNIFF_BINARY;
  setup.args = {"--help"};
  const support::ProcessResult help = support::runProcess(setup);
  ASSERT_TRUE(help.exited);
  ASSERT_EQ(help.status, 0);
  size_t at = help.out.find("Host options");
  ASSERT_NE(at, std::string::npos) << help.out;
  int named = 0;
  for (at = help.out.find("\n  --", at); at != std::string::npos;
       at = help.out.find("\n  --", at + 1)) {
    size_t start = at + 3;
    size_t end = help.out.find_first_of(" =|\r\n", start);
    std::string option = help.out.substr(start, end - start);
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    // On a line of its own, in bold (.B, .BI, .BR).
    bool documented = false;
    for (size_t at = manPage.find(escaped); at != std::string::npos && !documented;
         at = manPage.find(escaped, at + 1)) {
      size_t lineStart = manPage.rfind('\n', at);
      lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
      documented = manPage.compare(lineStart, 2, ".B") == 0 &&
                   manPage.find_first_not_of("BIR", lineStart + 1) == manPage.find(' ', lineStart);
    }
    EXPECT_TRUE(documented) << option;
    ++named;
  }
  EXPECT_GE(named, 6);
}

}  // namespace
}  // namespace paksniff
