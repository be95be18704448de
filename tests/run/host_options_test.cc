// The host's `--` words: taken out of the arguments, which acts, and what
// reaches the DOS command tail.
#include "run/host_options.h"

#include <gtest/gtest.h>

namespace paksniff {
namespace {

using Action = HostOptions::Action;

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
    EXPECT_EQ(got.error.empty(), c.action != Action::error) << where;
  }
}

TEST(HostOptions, FeaturesAndQuiet) {
  HostOptions got = parseHostOptions({"--json", "--deep", "--quiet", "*.EXE"});
  EXPECT_TRUE(got.features.json);
  EXPECT_TRUE(got.features.deep);
  EXPECT_TRUE(got.quiet);
  EXPECT_EQ(got.args, std::vector<std::string>{"*.EXE"});
  HostOptions none = parseHostOptions({"*.EXE"});
  EXPECT_FALSE(none.features.json || none.features.deep || none.quiet);
  EXPECT_EQ(parseHostOptions({"--frob"}).error, "unknown option '--frob'; try 'paksniff --help'");
}

}  // namespace
}  // namespace paksniff
