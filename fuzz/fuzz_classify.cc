// The classifier with every probe over arbitrary file bytes and names.
// The input is the file itself, so real program files seed it directly; its
// last byte steers the run:
//   bit 0      EXEPACK testing on
//   bit 1      the header read fails
//   bit 2      the size query disagrees with the bytes (the file changed
//              after it was listed); bits 5 to 7 pick by how much
//   bits 3, 4  the name: X.EXE, X.COM, X, or the 5 to 12 bytes before the
//              last one (their count from bits 5 to 7)
// The file is classified twice into one Verdict and Tally, as a run does,
// then twice more with --deep, whose verdict may differ from the first only
// as the deep classification allows: a code finding (of the twelve or a
// packer beyond them, by a stub or by UPX's header after the entry or in the
// image behind an extender's stub) where the marks found nothing or an
// EXEPACK trailer the entry code does not bear out, that trailer's EXEPACK
// verdict taken back, a mark's release told more closely by its stub, and
// the extender named.
#include <cstddef>
#include <cstdint>
#include <string>

#include "detect/catalogue.h"
#include "detect/classify.h"
#include "detect/deep_marks.h"
#include "detect/entry_code.h"
#include "detect/label.h"
#include "fuzz_check.h"
#include "platform/memory/virtual_platform.h"

namespace {

using namespace paksniff;

constexpr const char* kNames[] = {"X.EXE", "X.COM", "X"};

int64_t reportedSize(int64_t real, uint8_t pick) {
  switch (pick % 6) {
    case 0: return 0;
    case 1: return real / 2;
    case 2: return real + 1;
    case 3: return real + 70000;
    case 4: return int64_t{3} << 30;  // beyond every 32-bit offset
    default: return int64_t{1} << 40;
  }
}

int32_t sum(const Tally& tally, int from, int to) {
  int32_t total = 0;
  for (int i = from; i <= to; ++i) total += tally[i];
  return total;
}

void classifyOnce(VirtualPlatform& platform, const std::string& name, const Options& options,
                  bool readFails, Verdict& verdict, Tally& tally, bool deep = false) {
  std::unique_ptr<File> file = platform.openRead("C:\\F");
  FUZZ_CHECK(file != nullptr);
  const Tally before = tally;
  const Verdict old = verdict;
  try {
    classifyFile(name, *file, options, verdict, tally, deep);
  } catch (const ProcessExit&) {
    return;  // a run-time stop; the virtual file never fails its queries
  }
  int32_t counted = sum(tally, 0, kLastCompressorId) - sum(before, 0, kLastCompressorId);
  if (readFails) {
    FUZZ_CHECK(counted == 0);
    FUZZ_CHECK(verdict.compId == old.compId && verdict.label == old.label);
  }
  FUZZ_CHECK(counted == 0 || counted == 1);
  if (counted == 1) {
    // One status, at most one compressor, and the totals agree.
    FUZZ_CHECK(sum(tally, tally::notExeFiles, tally::agreeingFiles) -
                   sum(before, tally::notExeFiles, tally::agreeingFiles) == 1);
    FUZZ_CHECK(verdict.compId <= (deep ? kLastCompressorId : kCompressorCount));
    FUZZ_CHECK(tally[verdict.compId] == before[verdict.compId] + 1);
    FUZZ_CHECK(tally[tally::compressedTotal] - before[tally::compressedTotal] ==
               (verdict.compId != 0 ? 1 : 0));
    FUZZ_CHECK(verdict.status == ExtensionStatus::Agrees ||
               verdict.status == ExtensionStatus::NotCom ||
               verdict.status == ExtensionStatus::NotExe);
    FUZZ_CHECK(verdict.label.size() >= 16 && verdict.label.size() <= 40);
  }
  for (int i = deep ? kLastCompressorId + 1 : 13; i <= Tally::kHighest; ++i) {
    FUZZ_CHECK(tally[i] == 0);
  }
  // An extender is named under --deep only, for a file with the EXE mark,
  // and always with a name of the table.
  if (!deep) FUZZ_CHECK(verdict.extender.empty());
  if (!verdict.extender.empty()) {
    bool known = false;
    for (const ExtenderFingerprint& x : ExtenderFingerprints) known = known || x.name == verdict.extender;
    FUZZ_CHECK(known);
    FUZZ_CHECK(verdict.extenderVersion.size() <= 8);
  }
  file->close();
}

bool fingerprinted(CompressorId id) {
  for (const CodeFingerprint& f : CodeFingerprints) {
    if (f.compId == id) return true;
  }
  for (const PackHeaderMark& m : PackHeaderMarks) {
    if (m.compId == id) return true;
  }
  return false;
}

// What the deep verdict may be, given the verdict of the marks.
void checkDeepAgainstMarks(const Verdict& marks, const Verdict& deep, const Options& options) {
  FUZZ_CHECK(marks.extender.empty());
  if (deep.evidence == Evidence::code) {
    FUZZ_CHECK(marks.compId == 0 || marks.compId == kExepackId);
    FUZZ_CHECK(deep.compId != 0 && fingerprinted(deep.compId));
    FUZZ_CHECK(deep.label.size() >= 2 && deep.label[1] == CodeMark);
    // A packer beyond the twelve has no /C letter.
    FUZZ_CHECK(deep.letters.contains('@') &&
               deep.letters.bits.count() == (beyondTwelve(deep.compId) ? 1u : 2u));
    FUZZ_CHECK(deep.compId != kExepackId || options.exepackTesting);
    return;
  }
  if (marks.compId == kExepackId && deep.compId != kExepackId) {
    FUZZ_CHECK(deep.compId == 0 || deep.compId == kOptlinkId);
    return;
  }
  FUZZ_CHECK(deep.compId == marks.compId);
  FUZZ_CHECK(deep.status == marks.status && deep.letters == marks.letters);
  // The label differs only by a release its stub tells more closely.
  if (deep.label != marks.label) {
    FUZZ_CHECK(deep.compId != 0 && deep.version != marks.version);
    FUZZ_CHECK(deep.version.starts_with(marks.version));
    Verdict same = deep;
    same.version = marks.version;
    FUZZ_CHECK(renderLabel(same) == marks.label);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t steer = data[size - 1];
  std::string bytes(reinterpret_cast<const char*>(data), size - 1);

  std::string name;
  unsigned nameChoice = (steer >> 3) & 3;
  if (nameChoice < 3) {
    name = kNames[nameChoice];
  } else {
    size_t length = std::min<size_t>(5 + (steer >> 5), bytes.size());
    name = bytes.substr(bytes.size() - length);
    bytes.resize(bytes.size() - length);
  }

  VirtualPlatform platform;
  platform.addFile("C:\\F", bytes);
  int64_t fileSize = static_cast<int64_t>(bytes.size());
  if (steer & 4) {
    fileSize = reportedSize(fileSize, steer >> 5);
    platform.reportSize("C:\\F", fileSize);
  }
  // An empty file has no header bytes to read, so its read cannot fail.
  const bool readFails = (steer & 2) && fileSize > 0;
  if (steer & 2) platform.failRead("C:\\F");

  Options options;
  options.exepackTesting = steer & 1;
  Verdict verdict;
  Tally tally;
  classifyOnce(platform, name, options, readFails, verdict, tally);
  classifyOnce(platform, name, options, readFails, verdict, tally);

  Verdict deepVerdict;
  Tally deepTally;
  classifyOnce(platform, name, options, readFails, deepVerdict, deepTally, true);
  classifyOnce(platform, name, options, readFails, deepVerdict, deepTally, true);
  if (!readFails) {
    checkDeepAgainstMarks(verdict, deepVerdict, options);
    // Both counted the file as often, the deep runs each time under the
    // same compressor.
    FUZZ_CHECK(sum(deepTally, 0, kLastCompressorId) == sum(tally, 0, kCompressorCount));
    if (sum(deepTally, 0, kLastCompressorId) == 2) FUZZ_CHECK(deepTally[deepVerdict.compId] == 2);
  }
  FUZZ_CHECK(platform.openFiles() == 0);
  return 0;
}
