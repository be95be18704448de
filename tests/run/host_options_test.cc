// The host's `--` words: taken out of the arguments, which acts, and what
// reaches the DOS command tail.
#include "run/host_options.h"

#include <gtest/gtest.h>

namespace paksniff {
namespace {

using Action = HostOptions::Action;

// Checks precedence by order: the first of --help and --version wins, the last --charset wins, and
// a bad word beats both wherever it stands. Words not meant for the host keep their order in
// `rest`.
TEST(HostOptions, TakenOutBeforeTheTail) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    OutputForm form;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, Action::run, OutputForm::automatic, {}},
      {{"dos/", "/L"}, Action::run, OutputForm::automatic, {"dos/", "/L"}},
      {{"--help", "/L"}, Action::help, OutputForm::automatic, {"/L"}},
      {{"/L", "--version", "--help"}, Action::version, OutputForm::automatic, {"/L"}},
      {{"--help", "--version"}, Action::help, OutputForm::automatic, {}},
      {{"--charset=cp437", "x", "--charset=UTF-8"}, Action::run, OutputForm::hostText, {"x"}},
      {{"--charset=utf-8", "--charset=cp437"}, Action::run, OutputForm::dosBytes, {}},
      // "--" ends them; a lone "-" and DOS options are no host words.
      {{"--", "--help", "-", "-L"}, Action::run, OutputForm::automatic, {"--help", "-", "-L"}},
      {{"-", "/-"}, Action::run, OutputForm::automatic, {"-", "/-"}},
      // An unknown word wins over everything.
      {{"--help", "--frob"}, Action::error, OutputForm::automatic, {}},
      {{"--charset=latin1", "--version"}, Action::error, OutputForm::automatic, {}},
  };
  for (const Case& c : cases) {
    HostOptions got = parseHostOptions(c.args);
    std::string where = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.action, c.action) << where;
    EXPECT_EQ(got.form, c.form) << where;
    EXPECT_EQ(got.args, c.rest) << where;
    // The error text must be filled exactly when the action is error, so a caller may test either.
    EXPECT_EQ(got.error.empty(), c.action != Action::error) << where;
  }
}

// The last --jobs wins, and 0 means that none was given. Because of that meaning, --jobs=0 is
// refused as input.
TEST(HostOptions, JobsAndArchives) {
  EXPECT_EQ(parseHostOptions({"--jobs=1"}).jobs, 1);
  EXPECT_EQ(parseHostOptions({"--jobs=16", "--jobs=3"}).jobs, 3);
  EXPECT_EQ(parseHostOptions({"/L"}).jobs, 0);
  EXPECT_TRUE(parseHostOptions({"--archives"}).archives);
  // Covers zero, an empty value, a non-number, a negative number and values above the range; 16 is
  // accepted above, 65 is not.
  for (const char* bad : {"--jobs=0", "--jobs=", "--jobs=x", "--jobs=65", "--jobs=-2", "--jobs=100"}) {
    HostOptions got = parseHostOptions({bad});
    EXPECT_EQ(got.action, Action::error) << bad;
  }
}

TEST(HostOptions, FeaturesAndQuiet) {
  HostOptions got = parseHostOptions({"--json", "--deep", "--quiet", "*.EXE"});
  EXPECT_TRUE(got.features.json);
  EXPECT_TRUE(got.features.deep);
  EXPECT_TRUE(got.quiet);
  // Host words are removed and the file pattern passes through untouched.
  EXPECT_EQ(got.args, std::vector<std::string>{"*.EXE"});
  HostOptions none = parseHostOptions({"*.EXE"});
  EXPECT_FALSE(none.features.json || none.features.deep || none.quiet);
  // The message quotes the word as typed, so its exact text is part of the contract.
  EXPECT_EQ(parseHostOptions({"--frob"}).error, "unknown option '--frob'; try 'paksniff --help'");
}

}  // namespace
}  // namespace paksniff
