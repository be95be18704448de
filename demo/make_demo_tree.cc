// Writes the demo collection that a first run lists: one file for every
// compressor and every mark the listing shows, in a small tree of folders.
// Usage: make_demo_tree <directory>   (the directory is made anew)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fixtures/program_files.h"

namespace fs = std::filesystem;
using paksniff::fixtures::Sample;

namespace {

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Folder of the demo tree each sample goes to, by what it shows.
fs::path folderFor(const Sample& sample) {
  const std::string& label = sample.label;
  if (label.find("Not .") != std::string::npos) return "MISNAMED";
  if (label.compare(1, 2, " -") == 0) return "PLAIN";
  return "PACKED";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_tree <directory>\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::error_code error;
  fs::remove_all(root, error);
  for (const char* folder : {"PACKED", "PLAIN", "MISNAMED", "PLAIN/OLD GAMES"}) {
    fs::create_directories(root / folder, error);
    if (error) {
      std::fprintf(stderr, "make_demo_tree: %s: %s\n", (root / folder).string().c_str(),
                   error.message().c_str());
      return 1;
    }
  }

  bool ok = true;
  for (const Sample& sample : paksniff::fixtures::sampleSet()) {
    // The bare signature rows carry no version word; the demo shows PKLITE
    // files as real ones look, and LZEXE by its two known versions.
    if (sample.name == "PKLITE1.EXE" || sample.name == "PKLITE2.EXE" ||
        sample.name == "LZOTHER.EXE") {
      continue;
    }
    ok &= writeFile(root / folderFor(sample) / sample.name, sample.bytes);
  }
  namespace fx = paksniff::fixtures;
  ok &= writeFile(root / "PACKED/PKL114.EXE", fx::pkliteFile(0x01, 14));
  ok &= writeFile(root / "PACKED/PKL112.EXE", fx::pkliteFile(0x01, 12, true));
  // A few host-side cases: a long name shown by its alias, a hidden file and
  // a read-only one.
  ok &= writeFile(root / "PLAIN/OLD GAMES/Commander Keen.exe",
                  paksniff::fixtures::pkliteFile(0x11, 14));
  ok &= writeFile(root / "PLAIN/OLD GAMES/.secret.com", paksniff::fixtures::plainCom(300));
  const fs::path readOnly = root / "PLAIN/OLD GAMES/README.COM";
  ok &= writeFile(readOnly, paksniff::fixtures::plainCom(1500));
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  error);
  if (!ok) {
    std::fprintf(stderr, "make_demo_tree: cannot write the demo files under %s\n", root.string().c_str());
    return 1;
  }
  return 0;
}
