/*
 * Walks the arguments once from left to right, moving each into the DOS words or acting on it as a
 * host option. An error does not stop the walk: the first one is kept and the rest of the words
 * are still sorted. Rules that concern two options together wait until the loop is over, so the
 * order in which they were typed does not matter.
 */
#include "run/host_options.h"

#include "run/file_digests.h"

namespace paksniff {

// The rows appear in --help in this order. The parser does not read this table, so a new option
// needs a row here and a branch in parseHostOptions.
const std::vector<HostOptionHelp> HostOptionHelpLines = {
    {"--help", "this text, without key waits"},
    {"--version", "the program's name and version"},
    {"--charset=utf-8|cp437", "host text (UTF-8, LF) or DOS bytes (CP437, CR LF)"},
    {"--quiet", "no progress line on standard error"},
    {"--json", "JSON Lines on standard output instead of the listing"},
    {"--csv", "a CSV row per file on standard output instead of the listing"},
    {"--hash", "with --json or --csv: the SHA-256 of each file's content"},
    {"--hash=LIST", "the digests named instead: sha256, sha1, md5, crc32"},
    {"--deep", "also recognise decompressor code at the entry point"},
    {"--archives", "look inside archives and disc images as directories"},
    {"--jobs=N", "read ahead with N threads (1: one file at a time)"},
    {"--", "ends the host options"},
};

namespace {

constexpr std::string_view kCharsetPrefix = "--charset=";
constexpr std::string_view kJobsPrefix = "--jobs=";
constexpr std::string_view kHashPrefix = "--hash=";

// The digests of a --hash list ("sha256,md5"); false for a name not known.
bool digestList(std::string_view text, std::vector<Digest>& digests) {
  // Emptied first, so a later list replaces an earlier one instead of adding to it. When a name is
  // not known, the digests found before it stay in the vector, and the caller relies on the false
  // result alone.
  digests.clear();
  while (true) {
    // Without a comma the position is npos, which makes substr take all that is left; the same
    // value ends the loop below.
    const size_t comma = text.find(',');
    std::string name(text.substr(0, comma));
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool known = false;
    for (Digest d : {Digest::sha256, Digest::sha1, Digest::md5, Digest::crc32}) {
      if (name == digestName(d)) {
        known = true;
        bool listed = false;
        // A repeated name keeps its first place: "md5,SHA1,md5" gives md5, then sha1.
        for (Digest had : digests) listed = listed || had == d;
        if (!listed) digests.push_back(d);
      }
    }
    if (!known) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}
// jobCount takes at most two digits, so a limit above 99 would need its length check changed as
// well.
constexpr int kMostJobs = 64;

// A count of 1 to kMostJobs in plain decimal digits; 0 for anything else.
int jobCount(std::string_view text) {
  // Two characters at most keep the sum below 100, so it cannot overflow. "08" gives 8, while "65"
  // and "0" both give 0, which the caller treats as invalid.
  if (text.empty() || text.size() > 2) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= kMostJobs ? value : 0;
}

}  // namespace

HostOptions parseHostOptions(const std::vector<std::string>& args) {
  HostOptions result;
  bool jsonAsked = false;
  bool helpOrVersionSeen = false;
  bool hostWordsEnded = false;
  for (const std::string& arg : args) {
    // DOS options with a single dash, such as "-a", and a lone "-" pass through untouched. Once
    // "--" has been seen, even "--json" is a DOS word.
    if (hostWordsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      result.args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      hostWordsEnded = true;
    } else if (arg == "--help" || arg == "--version") {
      if (!helpOrVersionSeen) {
        helpOrVersionSeen = true;
        // An error found earlier stays in force. One found later still replaces help or version,
        // because the error branches test only for an earlier error.
        if (result.action == HostOptions::Action::run) {
          result.action = arg == "--help" ? HostOptions::Action::help : HostOptions::Action::version;
        }
      }
    } else if (arg.compare(0, kCharsetPrefix.size(), kCharsetPrefix) == 0) {
      std::string value = arg.substr(kCharsetPrefix.size());
      // Only the copy is put in lower case; the error message quotes the value as it was typed.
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
    } else if (arg == "--archives") {
      result.archives = true;
    } else if (arg.compare(0, kJobsPrefix.size(), kJobsPrefix) == 0) {
      int jobs = jobCount(std::string_view(arg).substr(kJobsPrefix.size()));
      // Zero means a bad count here, so it is never stored and a count from an earlier --jobs
      // stays as it was.
      if (jobs > 0) {
        result.jobs = jobs;
      } else if (result.action != HostOptions::Action::error) {
        result.action = HostOptions::Action::error;
        result.error = "invalid job count '" + arg.substr(kJobsPrefix.size()) + "' (1 to " +
                       std::to_string(kMostJobs) + "); try 'paksniff --help'";
      }
    } else if (arg == "--json") {
      result.features.json = true;
      // --csv sets features.json as well, so that flag cannot tell whether --json was given; this
      // one can, and the conflict check below needs it.
      jsonAsked = true;
    } else if (arg == "--csv") {
      result.features.json = true;
      result.features.csv = true;
    } else if (arg == "--hash") {
      // Replaces whatever an earlier --hash=LIST chose, so the last of the two forms counts.
      result.features.digests = {Digest::sha256};
    } else if (arg.compare(0, kHashPrefix.size(), kHashPrefix) == 0) {
      if (!digestList(std::string_view(arg).substr(kHashPrefix.size()), result.features.digests) &&
          result.action != HostOptions::Action::error) {
        result.action = HostOptions::Action::error;
        result.error = "invalid digest list '" + arg.substr(kHashPrefix.size()) +
                       "' (sha256, sha1, md5, crc32, separated by commas); try 'paksniff --help'";
      }
    } else if (arg == "--deep") {
      result.features.deep = true;
    } else if (result.action != HostOptions::Action::error) {
      result.action = HostOptions::Action::error;
      result.error = "unknown option '" + arg + "'; try 'paksniff --help'";
    }
  }
  // Only a real run is checked for combinations: "--help --hash" still shows the help, and an
  // error already recorded keeps its own message.
  if (result.action == HostOptions::Action::run) {
    if (jsonAsked && result.features.csv) {
      result.action = HostOptions::Action::error;
      result.error = "--json and --csv exclude each other; try 'paksniff --help'";
    } else if (!result.features.digests.empty() && !result.features.json) {
      result.action = HostOptions::Action::error;
      result.error = "--hash needs --json or --csv; try 'paksniff --help'";
    } else if (!result.features.digests.empty() && !digestsBuiltIn()) {
      result.action = HostOptions::Action::error;
      result.error = "--hash: this build of paksniff has no digests";
    }
  }
  return result;
}

}  // namespace paksniff
