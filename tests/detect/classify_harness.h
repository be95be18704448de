// Classifying a file held in memory: one VirtualPlatform file, opened fresh,
// classified once, with what the classifier did to the file recorded.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "detect/classify.h"
#include "detect/file_bytes.h"
#include "detect/gather.h"
#include "platform/memory/virtual_platform.h"

namespace paksniff::detecttest {

struct Classified {
  Verdict verdict;
  Tally tally;
  int readCalls = 0;
  int seekCalls = 0;
};

// A file that lends nothing (as a host's own file): the classifier reads
// every byte into buffers of its own.
class CopyingFile : public File {
 public:
  explicit CopyingFile(std::unique_ptr<File> file) : file_(std::move(file)) {}
  int64_t read(void* buffer, size_t count) override { return file_->read(buffer, count); }
  bool seek(int64_t offset) override { return file_->seek(offset); }
  int64_t size() override { return file_->size(); }
  void close() override { file_->close(); }

 private:
  std::unique_ptr<File> file_;
};

// `setup` may switch failures on for the file's path before it is opened;
// `deep` is the --deep classification. The memory tree's file lends its
// bytes; `copying`: the file lends none.
inline Classified classifyBytes(
    const std::string& name, const std::string& bytes, Options options = {},
    const std::function<void(VirtualPlatform&, const std::string&)>& setup = {},
    bool deep = false, bool copying = false) {
  VirtualPlatform platform;
  std::string path = "C:\\" + name;
  platform.addFile(path, bytes);
  if (setup) setup(platform, path);
  std::unique_ptr<File> file = platform.openRead(path);
  if (copying && file) file = std::make_unique<CopyingFile>(std::move(file));
  Classified result;
  classifyFile(name, *file, options, result.verdict, result.tally, deep);
  result.readCalls = platform.readCalls();
  result.seekCalls = platform.seekCalls();
  file->close();
  return result;
}

inline Classified classifyDeep(const std::string& name, const std::string& bytes,
                               Options options = {}) {
  return classifyBytes(name, bytes, options, {}, true);
}

// Runs `check` with EXEPACK testing on, then off: the probes take their bytes
// from the EXEPACK window when it was read, else from the file.
inline void withAndWithoutExepackTesting(
    const std::function<void(const Options& options, const std::string& note)>& check) {
  for (bool exepackTesting : {true, false}) {
    Options options;
    options.exepackTesting = exepackTesting;
    check(options, exepackTesting ? "" : ", no EXEPACK testing");
  }
}

// The header block of `bytes`, as classifyFile reads it.
inline HeaderBlock blockOf(const std::string& bytes) {
  VirtualPlatform platform;
  platform.addFile("C:\\F", bytes);
  std::unique_ptr<File> file = platform.openRead("C:\\F");
  HeaderBlock block;
  readHeaderBlock(*file, block);
  return block;
}

// The bytes of a whole file as the probes see them, with no File at all: its
// header block and one gathered piece that holds every byte.
struct HeldFile {
  explicit HeldFile(const std::string& content) : bytes(block) {
    block.fileSize = static_cast<int64_t>(content.size());
    block.length = std::min(content.size(), HeaderBlock::kMaxFileBytes);
    block.bytes[0] = ' ';
    std::copy(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(block.length),
              block.bytes.begin() + 1);
    GatheredPiece all;
    all.bytes.assign(content.begin(), content.end());
    all.reachesEnd = true;
    bytes.addPiece(std::move(all));
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  HeaderBlock block;
  FileBytes bytes;
};

}  // namespace paksniff::detecttest
