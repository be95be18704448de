#include "platform/posix/host_command_tail.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "shared/host_text.h"

namespace paksniff {
namespace {

bool holdsWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

std::string join(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path != "/") path += '/';
  path += name;
  return path;
}

std::string absoluteOf(const std::string& arg, const std::string& hostCwd) {
  return arg[0] == '/' ? arg : join(hostCwd, arg);
}

bool isDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host's own resolution (links followed, "." and ".." applied), or
// nothing when the path does not lead to an existing entry.
std::optional<std::string> realPath(const std::string& hostPath) {
  char* resolved = realpath(hostPath.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// Whether an argument holding a '/' is a host path: its first non-empty
// component is "." or "..", or names an existing entry. No host root holds
// entries named like option letters, so /U1/R, //X and /? stay options.
// Of the words made of slashes only, "/" alone is the root; "//" and "///"
// are DOS words, as they are without the host's translations.
bool isHostPath(const std::string& arg, const std::string& hostCwd) {
  if (arg.find('/') == std::string::npos) return false;
  std::vector<std::string> components = splitHostPath(arg);
  if (components.empty()) return arg == "/";
  const std::string& first = components[0];
  if (first == "." || first == "..") return true;
  struct stat st;
  return lstat(join(arg[0] == '/' ? "/" : hostCwd, first).c_str(), &st) == 0;
}

bool shownAsDirectory(const std::string& hostPath, DosDrive& drive);

// A bare word (no '/', '\', ':' or wildcard, not an option or a text) that
// names an existing host directory. It may hold blanks: a folder named
// "old games" is named so.
bool isBareDirectory(const std::string& arg, const std::string& hostCwd, DosDrive& drive) {
  if (arg.empty() || arg[0] == '-' || arg[0] == '\'') return false;
  if (arg.find_first_of("/\\:*?") != std::string::npos) return false;
  std::string path = join(hostCwd, arg);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && shownAsDirectory(path, drive));
}

// A host path as a DOS path on drive C:, or the reason it cannot be one.
struct Translated {
  std::string dos;
  std::string error;
};

// Whether the drive shows the existing host path as a directory: a real one,
// or a file its tree holds as one (an archive, with --archives).
bool shownAsDirectory(const std::string& hostPath, DosDrive& drive) {
  if (isDirectory(hostPath)) return true;
  std::optional<std::string> resolved = realPath(hostPath);
  if (!resolved) return false;
  std::vector<std::string> names = drive.dosNamesOf(splitHostPath(*resolved));
  return !names.empty() && drive.directory(names) != nullptr;
}

Translated translateHostPath(const std::string& typed, DosDrive& drive,
                             const std::string& hostCwd) {
  std::vector<std::string> components = splitHostPath(absoluteOf(typed, hostCwd));
  // As far as it exists, the path is what the host makes of it.
  std::string resolved = "/";
  size_t kept = 0;
  for (; kept < components.size(); ++kept) {
    if (holdsWildcard(components[kept])) break;
    std::optional<std::string> next = realPath(join(resolved, components[kept]));
    if (!next) break;
    resolved = *next;
  }
  bool whole = kept == components.size();
  bool directory = whole && shownAsDirectory(resolved, drive);

  // The directory part must exist: the whole path when it names a
  // directory, otherwise everything in front of its last '/'.
  if (!directory) {
    size_t cut = typed.rfind('/');
    std::string part(1, cut == std::string::npos ? '.' : '/');
    if (cut != std::string::npos && cut > 0) part = typed.substr(0, cut);
    std::string absolutePart = absoluteOf(part, hostCwd);
    struct stat st;
    int error = 0;
    if (stat(absolutePart.c_str(), &st) != 0) {
      error = errno;
    } else if (!S_ISDIR(st.st_mode) && !shownAsDirectory(absolutePart, drive)) {
      error = ENOTDIR;
    }
    if (error != 0) {
      return {"", "cannot access '" + typed + "': " + std::strerror(error)};
    }
  }

  std::vector<std::string> names = drive.dosNamesOf(splitHostPath(resolved));
  for (size_t i = kept; i < components.size(); ++i) names.push_back(utf8ToCp437(components[i], '?'));
  std::string dos = "C:\\";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) dos += '\\';
    dos += names[i];
  }
  bool trailing = directory || (!typed.empty() && typed.back() == '/');
  if (!names.empty() && trailing) dos += '\\';
  return {dos, ""};
}

// An option word: begins with '/' or '-' and is not a host path.
bool isOptionWord(const std::string& arg, bool hostPath) {
  return !arg.empty() && (arg[0] == '/' || arg[0] == '-') && !hostPath;
}

// A file specification: not an option word and not a quoted text. `word` is
// the argument as translated: a host path holds no blank any more.
bool isFileSpecification(const std::string& arg, const std::string& word, bool hostPath) {
  if (arg.empty() || isOptionWord(arg, hostPath)) return false;
  return word[0] != '\'' && word.find(' ') == std::string::npos;
}

// The quoted wildcard that most likely gave the shell's file names: their
// common directory part and extension.
std::string likelyWildcard(const std::vector<std::string>& names) {
  auto dirOf = [](const std::string& n) {
    size_t cut = n.rfind('/');
    return cut == std::string::npos ? std::string() : n.substr(0, cut + 1);
  };
  auto extOf = [](const std::string& n) {
    size_t slash = n.rfind('/');
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return n.substr(dot);
  };
  std::string dir = dirOf(names[0]);
  std::string ext = extOf(names[0]);
  for (const std::string& n : names) {
    if (dirOf(n) != dir) dir.clear();
    if (extOf(n) != ext) ext.clear();
  }
  return "'" + dir + "*" + (ext.empty() ? std::string(".EXE") : ext) + "'";
}

}  // namespace

std::vector<std::string> splitHostPath(const std::string& hostPath) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start < hostPath.size()) {
    size_t end = hostPath.find('/', start);
    if (end == std::string::npos) end = hostPath.size();
    if (end > start) components.push_back(hostPath.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

CommandTail buildCommandTail(const std::vector<std::string>& args, DosDrive& drive,
                             const std::string& hostCwd) {
  CommandTail result;
  std::vector<std::string> words;
  std::vector<bool> hostPaths;
  for (const std::string& arg : args) {
    bool bareDirectory = isBareDirectory(arg, hostCwd, drive);
    bool hostPath = bareDirectory || isHostPath(arg, hostCwd);
    hostPaths.push_back(hostPath);
    if (!hostPath) {
      words.push_back(utf8ToCp437(arg, '?'));
      continue;
    }
    Translated translated = translateHostPath(arg, drive, hostCwd);
    if (!translated.error.empty()) {
      result.error = translated.error;
      return result;
    }
    words.push_back(translated.dos);
  }

  // On DOS the file specification is the first word.
  if (!args.empty() && isOptionWord(args[0], hostPaths[0])) {
    for (size_t i = 1; i < args.size(); ++i) {
      if (!isFileSpecification(args[i], words[i], hostPaths[i])) continue;
      std::string spec = words[i];
      words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
      words.insert(words.begin(), spec);
      break;
    }
  }

  // Two or more existing files and no wildcard: the shell expanded one.
  std::vector<std::string> files;
  bool wildcardSeen = false;
  for (const std::string& arg : args) {
    if (holdsWildcard(arg)) wildcardSeen = true;
    if (!arg.empty() && isRegularFile(absoluteOf(arg, hostCwd))) files.push_back(arg);
  }
  if (files.size() >= 2 && !wildcardSeen) {
    result.notices.push_back(std::to_string(files.size()) + " file names given, only '" + files[0] +
                             "' is listed; if the shell expanded a wildcard, quote it: paksniff " +
                             likelyWildcard(files));
  }

  for (std::string& word : words) {
    // A DOS word holds no blank, so this one was a quoted text.
    if (word.find(' ') != std::string::npos && word.find('\'') == std::string::npos) {
      word = "'" + word + "'";
    }
    result.tail += ' ';
    result.tail += word;
  }
  return result;
}

}  // namespace paksniff
