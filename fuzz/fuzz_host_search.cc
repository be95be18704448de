// The host's directory search and file opening over arbitrary DOS paths,
// inside a small real tree of awkward entries (aliases, a name that is not
// UTF-8, a FIFO, a link loop, a hidden file). Input: the attribute mask, then
// a path relative to the tree's root, expanded as the program expands every
// path it searches. Paths with ".." are left out, so the search never leaves
// the tree.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/dos/dos_path.h"
#include "platform/host/host_platform.h"
#include "shared/types.h"

namespace {

using namespace paksniff;

HostPlatform* platform = nullptr;
std::string hostRoot;
std::string dosRoot;

void removeTree() {
  std::error_code ignored;
  std::filesystem::remove_all(hostRoot, ignored);
}

void makeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void makeTree() {
  char name[] = "/tmp/PSXXXXXX";
  if (!mkdtemp(name)) std::abort();
  std::string root = name;
  hostRoot = root;
  std::atexit(removeTree);
  for (char c : root.substr(5)) dosRoot += static_cast<char>(std::toupper(c));
  dosRoot = "C:\\TMP\\" + dosRoot + "\\";
  std::string mz = "MZ" + std::string(600, '\0');
  for (const char* file : {"A.EXE", "Commander Keen.exe", "prog.exe", "PROG.EXE", ".hidden.exe",
                           "bad\xff.com", "\xc3\x89.COM", "\xc3\xa9.com", "ro.com"}) {
    makeFile(root + "/" + file, mz);
  }
  chmod((root + "/ro.com").c_str(), 0444);
  mkdir((root + "/Sub Dir").c_str(), 0755);
  makeFile(root + "/Sub Dir/x.exe", "x");
  mkdir((root + "/D").c_str(), 0755);
  makeFile(root + "/D/Y.COM", std::string(5000, '\x90'));
  mkfifo((root + "/F.EXE").c_str(), 0644);
  if (symlink(".", (root + "/LOOP").c_str()) != 0) std::abort();
  if (symlink("A.EXE", (root + "/L.EXE").c_str()) != 0) std::abort();
}

std::string lastComponent(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  makeTree();
  platform = new HostPlatform(1, *argv);
  (void)argc;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 300) return 0;
  const uint8_t mask = data[0];
  std::string relative(reinterpret_cast<const char*>(data + 1), size - 1);
  if (relative.find("..") != std::string::npos || relative.find('\0') != std::string::npos) return 0;
  // As the program forms every path it searches: expanded, so no "." or
  // empty component is left.
  const std::string pattern = expandPath(*platform, dosRoot + relative);
  const std::string directory = pattern.substr(0, pattern.find_last_of('\\') + 1);
  const std::string wanted = lastComponent(pattern);

  try {
    std::unique_ptr<DirSearch> search = platform->findFirst(pattern, mask);
    FUZZ_CHECK(search != nullptr);
    FindEntry entry;
    for (int n = 0; n < 100 && search->next(entry); ++n) {
      FUZZ_CHECK(!entry.name.empty() && entry.name.size() <= 12);
      FUZZ_CHECK(matchesDosWildcard(wanted, entry.name));
      FUZZ_CHECK((entry.attr & (attr::hidden | attr::system | attr::directory) & ~mask) == 0);
      FUZZ_CHECK(entry.size >= 0);
      if (entry.attr & attr::directory) continue;
      const std::string path = directory + entry.name;
      FUZZ_CHECK(platform->canAssign(path));
      std::optional<uint8_t> attributes = platform->fileAttributes(path);
      FUZZ_CHECK(attributes.has_value() && *attributes == entry.attr);
      std::unique_ptr<File> file = platform->openRead(path);
      FUZZ_CHECK(file != nullptr);  // every file the search reports opens
      FUZZ_CHECK(file->size() == entry.size);
      uint8_t buffer[1023];
      FUZZ_CHECK(file->read(buffer, sizeof buffer) == std::min<int64_t>(entry.size, 1023));
      FUZZ_CHECK(file->seek(entry.size + 10) && file->read(buffer, 10) == 0);
      file->close();
    }
    // Whatever else the text names: an attribute query and an open either
    // work or fail, and never touch anything but a regular file.
    (void)platform->fileAttributes(pattern);
    if (std::unique_ptr<File> file = platform->openRead(pattern)) file->close();
  } catch (const ProcessExit&) {
    FUZZ_CHECK(false);  // no host query of this tree may fail
  }
  return 0;
}
