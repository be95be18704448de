#include "detect/classify.h"

#include <cstring>
#include <string>

#include "detect/catalogue.h"
#include "detect/deep_marks.h"
#include "detect/entry_code.h"
#include "detect/gather.h"
#include "detect/label.h"
#include "detect/probes.h"
#include "platform/dos/dos_path.h"

namespace paksniff {

namespace {

// The extension of the last path component of `name`, upper-cased, from its
// first "." and at most four characters; empty without a dot.
std::string upperExtension(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return splitPath(upper).extension;
}

void assignRow(Verdict& verdict, const SignatureEntry& row) {
  verdict.compId = row.compId;
  verdict.variant = row.variant;
  verdict.letters = row.letters;
  verdict.version = std::string(row.version);
}

}  // namespace

void classifyFile(std::string_view name, File& file, const Options& options, Verdict& verdict,
                  Tally& tally, bool deep) {
  HeaderBlock block;
  if (!readHeaderBlock(file, block)) return;

  verdict = noCompressorVerdict();
  const SignatureEntry* row = matchSignature(block);
  if (row) assignRow(verdict, *row);
  if (verdict.compId == kPkliteId) appendPkliteVersion(verdict, block);

  std::string extension = upperExtension(name);
  verdict.status = ExtensionStatus::Agrees;
  const bool exeMark = hasExeMark(block);
  const bool unpacked = verdict.compId == 0;

  // Everything the probes below look at is read here, in one place.
  FileBytes bytes(block);
  const ProbeReads reads = probeReadsFor(block, options.exepackTesting, deep);
  gatherProbeBytes(file, bytes, reads);

  // With --deep: the bytes at the entry point, when they were read for it.
  EntryBytes entryBytes;
  const bool haveEntry = reads.entryCode && entryBytesOf(bytes, entryBytes);
  const CodeFingerprint* code = haveEntry ? findEntryCode(entryBytes, block) : nullptr;
  const ExtenderFingerprint* extender = nullptr;

  if (exeMark) {
    if (extension == ".COM") verdict.status = ExtensionStatus::NotCom;
    if (unpacked) {
      bool exepackCode = code != nullptr && code->compId == kExepackId;
      probeOptlink(bytes, verdict);
      // In deep mode the trailer is believed only beside EXEPACK's header
      // and code at the entry: a program may carry the text as data.
      if (options.exepackTesting && (!deep || exepackCode)) probeExepack(bytes.window(), verdict);
      // With EXEPACK testing off, EXEPACK's code is not looked for either.
      if (verdict.compId == 0 && code != nullptr && (!exepackCode || options.exepackTesting)) {
        assignCodeVerdict(verdict, *code, block);
      }
    }
    probeOverlayAndWindows(bytes, verdict, tally);
    // A packer's stub starts a packed program, and a WINDOWS program needs no
    // DOS extender: only the others may start with an extender's stub.
    if (deep && verdict.compId == 0 && !verdict.windows) {
      extender = findExtender(bytes, haveEntry ? &entryBytes : nullptr);
      if (extender != nullptr) {
        verdict.extender = extender->name;
        verdict.extenderVersion = extenderVersion(*extender, block);
      }
    }
  } else {
    if (unpacked && code != nullptr) assignCodeVerdict(verdict, *code, block);
    if (extension == ".EXE") verdict.status = ExtensionStatus::NotExe;
  }
  if (deep) {
    // A packer no stub names may be named by the header it keeps.
    if (unpacked && verdict.compId == 0) {
      findPackerByHeader(bytes, haveEntry ? &entryBytes : nullptr, extender, verdict);
    }
    refineMarkVersion(verdict, code);
  }
  verdict.label = renderLabel(verdict);

  tally[tally::perCompressor(verdict.compId)] += 1;
  tally[verdict.status] += 1;
  if (verdict.compId != 0) tally[tally::compressedTotal] += 1;
}

}  // namespace paksniff
