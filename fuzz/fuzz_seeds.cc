// Writes the classifier's seed inputs into a directory: one file of every
// kind the test fixtures make, each followed by the steering byte of
// fuzz_classify (a plain name, EXEPACK testing on and off).
#include <fstream>
#include <iostream>
#include <string>

#include "fixtures/program_files.h"

namespace fixtures = paksniff::fixtures;

namespace {

void write(const std::string& dir, const std::string& name, const std::string& bytes) {
  // Steering bytes: name X.EXE (0) or X.COM (8), with and without EXEPACK testing.
  for (char steer : {'\x01', '\x00', '\x09'}) {
    std::ofstream(dir + "/" + name + "-" + std::to_string(steer), std::ios::binary)
        << bytes << steer;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  for (int row = 1; row <= 17; ++row) write(dir, "row" + std::to_string(row), fixtures::signatureFile(row));
  int n = 0;
  for (const fixtures::Sample& sample : fixtures::sampleSet()) {
    write(dir, "sample" + std::to_string(++n), sample.bytes);
  }
  write(dir, "pklite2", fixtures::pkliteFile(0x13, 0x0F, true));
  write(dir, "optlink", fixtures::optlinkFile());
  write(dir, "exepack", fixtures::exepackFile(70000, 69000));
  write(dir, "overlay", fixtures::overlayFile());
  write(dir, "windows", fixtures::windowsFile());
  return 0;
}
