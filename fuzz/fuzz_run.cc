// A whole run over a small fixed tree, with an arbitrary command tail: every
// option path, the walk, the classifier, the listing and the totals. The run
// must end with status 0 (the virtual machine never fails a write), keep at
// most one file open, and pass every byte it wrote on to standard output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/memory/virtual_platform.h"
#include "run/driver.h"

namespace {

using namespace paksniff;

std::string exeHeader(uint16_t lastPageBytes, uint16_t pageCount, size_t total) {
  std::string bytes(total, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[2] = static_cast<char>(lastPageBytes & 0xFF);
  bytes[3] = static_cast<char>(lastPageBytes >> 8);
  bytes[4] = static_cast<char>(pageCount & 0xFF);
  bytes[5] = static_cast<char>(pageCount >> 8);
  bytes[8] = 2;  // header paragraphs
  return bytes;
}

void buildTree(VirtualPlatform& platform) {
  platform.setClusterSize('C', 2048);
  platform.setCurrentDirectory("C:\\DOS");
  std::string pklite = exeHeader(600 % 512, 2, 600);
  pklite.replace(0x1C, 4, std::string("\x15\x01PK", 4));
  platform.addFile("C:\\DOS\\PACKED.EXE", pklite, 32, 0x2C4A6000);
  std::string lzexe = exeHeader(0, 1, 700);
  lzexe.replace(0x1C, 4, "LZ91");
  platform.addFile("C:\\DOS\\LZ.COM", lzexe, 32, 0x1A210000);
  std::string windows = exeHeader(0, 2, 1100);
  windows[0x3C] = 0x40;
  windows.replace(0x40, 2, "NE");
  platform.addFile("C:\\DOS\\WIN.EXE", windows, 32 | 1);
  platform.addFile("C:\\DOS\\PLAIN.COM", std::string(300, '\x90'), 32 | 2, 0xFFFFFFFF);
  platform.addFile("C:\\DOS\\EMPTY.EXE", "");
  std::string exepack = exeHeader(0, 3, 1500);
  exepack.replace(1400, 25, std::string("\x4C\xCD\x21Packed file is corrupt", 25));
  platform.addFile("C:\\DOS\\SUB\\EP.EXE", exepack);
  platform.addFile("C:\\DOS\\SUB\\DEEP\\TINY.COM", "\xC3");
  platform.addDirectory("C:\\DOS\\ARCH", 16 | 32);
  platform.addFile("C:\\DOS\\ARCH\\NOT.EXE", "MZ");
  platform.addFile("C:\\DOS\\GONE.EXE", "MZ");
  platform.failOpen("C:\\DOS\\GONE.EXE");
  platform.addFile("C:\\DOS\\SUB\\SHRUNK.EXE", "MZ");
  platform.reportSize("C:\\DOS\\SUB\\SHRUNK.EXE", 900);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VirtualPlatform platform;
  buildTree(platform);
  platform.setCommandTail(std::string(reinterpret_cast<const char*>(data), size));
  int status;
  try {
    status = runPaksniff(platform);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(platform.maxOpenFiles() <= 1);
  FUZZ_CHECK(platform.flushed() == platform.written());
  // Standard error carries only the names of unknown option letters.
  const std::string& errors = platform.errors();
  for (size_t at = 0; at < errors.size();) {
    size_t end = errors.find('\n', at);
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(errors.compare(at, 25, "paksniff: unknown option ") == 0);
    at = end + 1;
  }
  return 0;
}
