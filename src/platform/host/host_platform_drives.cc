// The services of HostPlatform over its DOS drives: searches, attributes,
// opens, the read-ahead hints and what --json asks of directories and files.
// The same on every host; each host's own file gives the state they use.
#include "platform/dos/dos_drives.h"
#include "platform/dos/dos_path.h"
#include "platform/host/host_platform.h"
#include "platform/host/progress_line.h"

namespace paksniff {

std::unique_ptr<DirSearch> HostPlatform::findFirst(const std::string& pathPattern, uint8_t attrMask,
                                                   SearchNeeds needs) {
  progress().countSearchIn(std::string_view(pathPattern).substr(0, pathPattern.rfind('\\') + 1));
  return drives().search(expandPath(*this, pathPattern), attrMask, needs);
}

std::optional<uint8_t> HostPlatform::fileAttributes(const std::string& path) {
  return drives().attributes(expandPath(*this, path));
}

std::unique_ptr<File> HostPlatform::openRead(const std::string& path) {
  std::unique_ptr<File> file = drives().open(expandPath(*this, path), path);
  if (file) progress().countFile();
  return file;
}

void HostPlatform::expectOpens(const std::vector<std::string>& paths,
                               const ReadAhead& readAhead) {
  if (readsAhead()) drives().expectOpens(expandPaths(*this, paths), paths, readAhead);
}

void HostPlatform::expectSearches(const std::vector<std::string>& dirPaths) {
  if (readsAhead()) drives().expectSearches(expandPaths(*this, dirPaths));
}

std::optional<HostDirectoryInfo> HostPlatform::hostDirectory(const std::string& dosDir) {
  return drives().directoryInfo(expandPath(*this, dosDir));
}

std::optional<HostFileInfo> HostPlatform::hostFileInfo(const std::string& dosPath) {
  return drives().fileInfo(expandPath(*this, dosPath));
}

}  // namespace paksniff
