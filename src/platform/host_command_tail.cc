#include "platform/host_command_tail.h"

#include <sys/stat.h>

#include "platform/host_text.h"

namespace paksniff {
namespace {

bool exists(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0;
}

bool isDirectory(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an argument holding a '/' names a host path: an existing file or
// directory, or a name in an existing directory other than the root alone.
// No host root holds entries named like option letters, so /U1/R, //X and
// /? stay options.
bool isHostPath(const std::string& arg, const std::string& absolute) {
  if (exists(absolute)) return true;
  size_t cut = arg.rfind('/');
  std::string parent = arg.substr(0, cut);
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  if (parent.empty()) return false;  // the root alone, as in /? or //X
  std::string absoluteParent = absolute.substr(0, absolute.rfind('/'));
  return isDirectory(absoluteParent.empty() ? "/" : absoluteParent);
}

// `hostCwd` is empty when the working directory is unknown; relative paths
// then stay as typed.
std::string translate(const std::string& arg, HostTree& tree, const std::string& hostCwd) {
  bool located = arg[0] == '/' || !hostCwd.empty();
  if (located && arg.find('/') != std::string::npos) {
    std::string absolute = arg[0] == '/' ? arg : hostCwd + "/" + arg;
    if (isHostPath(arg, absolute)) return dosPathOfHostPath(absolute, tree);
  }
  return utf8ToCp437(arg, '?');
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

std::string dosPathOfHostPath(const std::string& hostPath, HostTree& tree) {
  std::vector<std::string> components = splitHostPath(hostPath);
  std::vector<std::string> names = tree.mapHostPath(components);
  for (size_t i = names.size(); i < components.size(); ++i) {
    names.push_back(utf8ToCp437(components[i], '?'));
  }
  std::string dos = "C:\\";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) dos += '\\';
    dos += names[i];
  }
  if (!names.empty() && !hostPath.empty() && hostPath.back() == '/') dos += '\\';
  return dos;
}

std::string buildCommandTail(const std::vector<std::string>& args, HostTree& tree,
                             const std::string& hostCwd) {
  std::string tail;
  for (const std::string& arg : args) {
    std::string word = translate(arg, tree, hostCwd);
    // A DOS word holds no blank, so this one was a quoted text.
    if (word.find(' ') != std::string::npos && word.find('\'') == std::string::npos) {
      word = "'" + word + "'";
    }
    tail += ' ';
    tail += word;
  }
  return tail;
}

}  // namespace paksniff
