#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <iostream>
#include "classify_harness.h"
using namespace paksniff;
TEST(Dump, All) {
  std::ifstream m(std::string(PAKSNIFF_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line; std::getline(m, line);
  while (std::getline(m, line)) {
    std::string name = line.substr(0, line.find('\t'));
    std::ifstream f(std::string(PAKSNIFF_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss; ss << f.rdbuf();
    auto r = detecttest::classifyBytes(name, ss.str());
    std::cout << name << "\t" << int(r.verdict.compId) << "\t[" << r.verdict.label << "]\t" << int(r.verdict.status) << "\n";
  }
}
