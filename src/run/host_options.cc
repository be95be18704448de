#include "run/host_options.h"

namespace paksniff {

const std::vector<HostOptionHelp> HostOptionHelpLines = {
    {"--help", "this text, without key waits"},
    {"--version", "the program's name and version"},
    {"--charset=utf-8|cp437", "host text (UTF-8, LF) or DOS bytes (CP437, CR LF)"},
    {"--quiet", "no progress line on standard error"},
    {"--json", "JSON Lines on standard output instead of the listing"},
    {"--deep", "also recognise decompressor code at the entry point"},
    {"--", "ends the host options"},
};

namespace {

constexpr std::string_view kCharsetPrefix = "--charset=";

}  // namespace

HostOptions parseHostOptions(const std::vector<std::string>& args) {
  HostOptions result;
  bool helpOrVersionSeen = false;
  bool hostWordsEnded = false;
  for (const std::string& arg : args) {
    if (hostWordsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      result.args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      hostWordsEnded = true;
    } else if (arg == "--help" || arg == "--version") {
      if (!helpOrVersionSeen) {
        helpOrVersionSeen = true;
        if (result.action == HostOptions::Action::run) {
          result.action = arg == "--help" ? HostOptions::Action::help : HostOptions::Action::version;
        }
      }
    } else if (arg.compare(0, kCharsetPrefix.size(), kCharsetPrefix) == 0) {
      std::string value = arg.substr(kCharsetPrefix.size());
      for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (value == "utf-8" || value == "utf8") {
        result.form = OutputForm::hostText;
      } else if (value == "cp437") {
        result.form = OutputForm::dosBytes;
      } else if (result.action != HostOptions::Action::error) {
        result.action = HostOptions::Action::error;
        result.error = "invalid charset '" + arg.substr(kCharsetPrefix.size()) +
                       "' (utf-8 or cp437); try 'paksniff --help'";
      }
    } else if (arg == "--quiet") {
      result.quiet = true;
    } else if (arg == "--json") {
      result.features.json = true;
    } else if (arg == "--deep") {
      result.features.deep = true;
    } else if (result.action != HostOptions::Action::error) {
      result.action = HostOptions::Action::error;
      result.error = "unknown option '" + arg + "'; try 'paksniff --help'";
    }
  }
  return result;
}

}  // namespace paksniff
