#include "run/options.h"

#include <string>
#include <string_view>

#include "platform/dos/dos_path.h"
#include "run/stops.h"
#include "shared/cp437.h"

namespace paksniff {
namespace {

// The characters that may follow /U, and the byte limits they stand for.
struct SizeDigit {
  char digit;
  uint16_t threshold;
};
constexpr SizeDigit kSizeDigits[] = {
    {'0', 512},
    {'1', 1024},
    {'2', 2048},
    {'4', 4096},
};

// The characters that may follow /C: '@' for any compressor, then the
// option letter of each compressor.
constexpr std::string_view kSuboptionLetters = "@ACDEILOPSTUX";

bool separates(char c) { return static_cast<uint8_t>(c) <= 32; }

// Acts on the option at the front of `scan` (introducer and letter) and
// removes it, together with a suboption character it takes; false, with
// the outcome's refusal, for a letter that calls for the usage screen.
bool takeOption(CommandLine& line, std::string& scan) {
  Options& options = line.options;
  char letter = scan.size() > 1 ? scan[1] : ' ';
  char sub = scan.size() > 2 ? scan[2] : ' ';
  bool takesSub = false;
  switch (letter) {
    case 'A':
    case 'M':
      options.mode = letter;
      break;
    case 'U':
      options.mode = 'U';
      for (const SizeDigit& d : kSizeDigits) {
        if (sub == d.digit) {
          options.sizeThreshold = d.threshold;
          options.sizeFilter = true;
          takesSub = true;
        }
      }
      break;
    case 'C':
      options.mode = 'C';
      if (kSuboptionLetters.find(sub) != std::string_view::npos) {
        options.compressorLetter = sub;
        if (sub == 'E') options.exepackTesting = true;
        takesSub = true;
      }
      break;
    case 'N':
    case 'S':
    case 'D':
    case 'T':
      options.sortKey = letter;
      break;
    case 'E':
      options.exepackTesting = false;
      break;
    case 'P':
      line.pausePerPage = true;
      break;
    case 'R':
      options.redirect = true;
      break;
    case 'V':
      options.verbose = true;
      break;
    case 'X':
      options.totalsOnly = true;
      break;
    case 'L':
      options.loopSubdirs = true;
      options.fullWidthBoxes = true;
      break;
    case '/':  // "//" and "-/" are skipped together
      break;
    default:
      // "/?" later in the line is a request for help, not a mistake.
      if (letter != '?') line.unknownOption = scan.substr(0, static_cast<uint8_t>(letter) > 32 ? 2 : 1);
      line.refusal = CommandLineRefusal{CommandLineRefusal::Kind::usage, {}};
      return false;
  }
  if (takesSub) scan.erase(2, 1);
  scan.erase(0, 2);
  return true;
}

}  // namespace

std::string readCommandTail(Platform& platform) { return platform.commandTail(); }

std::string firstParameter(Platform& platform) {
  std::string tail = readCommandTail(platform);
  size_t start = 0;
  while (start < tail.size() && separates(tail[start])) ++start;
  size_t end = start;
  while (end < tail.size() && !separates(tail[end])) ++end;
  return tail.substr(start, end - start);
}

std::optional<std::string> takeQuotedText(std::string& scan) {
  size_t open = scan.find('\'');
  scan.erase(0, open == std::string::npos ? scan.size() : open + 1);
  size_t close = scan.find('\'');
  if (close == std::string::npos) return std::nullopt;
  std::string text = scan.substr(0, close);
  scan.erase(0, close + 1);
  return text;
}

CommandLine parseCommandLine(Platform& platform) {
  CommandLine line;
  Options& options = line.options;
  auto refuse = [&line](CommandLineRefusal::Kind kind, std::string message) {
    line.refusal = CommandLineRefusal{kind, std::move(message)};
    return line;
  };
  options.mode = 'A';
  options.sortKey = 'S';
  options.compressorLetter = '@';
  options.sizeFilter = false;
  options.redirect = false;
  options.loopSubdirs = false;
  options.verbose = false;
  options.totalsOnly = false;
  options.exepackTesting = true;
  options.fullWidthBoxes = false;
  options.pattern.clear();
  options.currentDir.clear();
  bool firstQuotePending = true;
  options.beforeText.clear();
  options.afterText.clear();

  const std::string first = firstParameter(platform);
  if (first == "?" || first == "/?") return refuse(CommandLineRefusal::Kind::usage, {});

  std::string scan = upcaseText(readCommandTail(platform)) + " ";
  while (!scan.empty()) {
    char c = scan[0];
    if (c == '-' || c == '/') {
      if (!takeOption(line, scan)) return line;
    } else if (c == '\'') {
      std::optional<std::string> text = takeQuotedText(scan);
      if (!text) return refuse(CommandLineRefusal::Kind::fatal, "No closing quote mark found");
      if (firstQuotePending) {
        options.beforeText = std::move(*text);
        firstQuotePending = false;
      } else {
        options.afterText = std::move(*text);
      }
    } else if (c == ' ') {
      scan.erase(0, 1);
    } else {
      // The file specification is always the first word of the tail,
      // whatever character started this piece.
      options.pattern = first;
      // A tail of nothing but blanks and control characters has no first
      // word: the control character ends the scan.
      if (first.empty()) break;
      scan.erase(0, first.size());
    }
  }

  if (options.pattern.empty()) options.pattern = "...";
  // A last component "." or ".." names that directory, as a trailing '\'
  // does. Only the name part decides whether an extension was given: a "."
  // in a directory name is no extension.
  size_t nameStart = options.pattern.find_last_of("\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string_view namePart = std::string_view(options.pattern).substr(nameStart);
  if (namePart == "." || namePart == "..") {
    options.pattern += '\\';
    namePart = {};
  }
  if (namePart.find('.') == std::string_view::npos) options.pattern += "...";
  SplitPath parts = splitPath(expandPath(platform, options.pattern));
  if (parts.directory.size() > kMaxPathLength) {
    return refuse(CommandLineRefusal::Kind::fatal, "file specification too long");
  }
  options.startDir = parts.directory;
  options.pattern = parts.name + parts.extension;
  options.extension = parts.extension;
  // The drive number, 1 for A.
  uint8_t letter = options.startDir.empty() ? 0 : upcaseChar(static_cast<uint8_t>(options.startDir[0]));
  options.startDrive = static_cast<uint8_t>(letter - 64);
  return line;
}

void parseOptions(Platform& platform, ListingStream& out, Options& options) {
  CommandLine line = parseCommandLine(platform);
  options = line.options;
  out.pausePerPage = line.pausePerPage;
  if (!line.unknownOption.empty()) platform.reportError("unknown option " + line.unknownOption);
  if (!line.refusal) return;
  if (line.refusal->kind == CommandLineRefusal::Kind::usage) showUsage(out);
  fatalError(out, line.refusal->message);
}

}  // namespace paksniff
