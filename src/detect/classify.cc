#include "detect/classify.h"

#include <cstring>
#include <string>

#include "detect/catalogue.h"
#include "detect/entry_code.h"
#include "detect/gather.h"
#include "detect/label.h"
#include "detect/probes.h"
#include "platform/dos_path.h"

namespace paksniff {

namespace {

constexpr uint8_t kExeMark[2] = {'M', 'Z'};

// Sixteen bytes compared at once (the compiler's vector type: SSE2, NEON or
// plain code); a lane of a comparison is 0xFF where the bytes are equal.
constexpr size_t kLanes = 16;
typedef uint8_t Bytes16 __attribute__((vector_size(kLanes)));

// Whether `signature` stands at 1-based block position `position` (0 is the
// sentinel) and ends within the file bytes held.
bool signatureMatches(const HeaderBlock& block, std::string_view signature, size_t position) {
  size_t length = signature.size();
  if (length == 0 || length > block.length) return false;
  if (position + length - 1 > block.length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (block.bytes[position + i] != static_cast<uint8_t>(signature[i])) return false;
  }
  return true;
}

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

// Where both the pattern's first and its last byte stand in place for the
// sixteen starts from `at`: 0xFF in those lanes. Loads lie within the data
// when at + 16 starts exist.
Bytes16 candidates(const uint8_t* data, size_t at, size_t lastOffset, Bytes16 first,
                   Bytes16 last) {
  Bytes16 heads, tails;
  std::memcpy(&heads, data + at, kLanes);
  std::memcpy(&tails, data + at + lastOffset, kLanes);
  return (heads == first) & (tails == last);
}

bool anyLane(Bytes16 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, kLanes);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

const SignatureEntry* matchSignature(const HeaderBlock& block) {
  for (const SignatureEntry& row : SignatureTable) {
    if (signatureMatches(block, row.firstSignature, row.firstPosition) &&
        signatureMatches(block, row.secondSignature, row.secondPosition)) {
      return &row;
    }
  }
  return nullptr;
}

bool hasExeMark(const HeaderBlock& block) {
  return findBytes(block.bytes.data() + 1, block.length, kExeMark, sizeof kExeMark) == 0;
}

ProbeReads probeReadsFor(const HeaderBlock& block, bool exepackTesting, bool deep) {
  const bool exeMark = hasExeMark(block);
  const bool unpacked = matchSignature(block) == nullptr;
  ProbeReads reads;
  reads.exepackWindow = exeMark && unpacked && exepackTesting;
  reads.entryCode = deep && unpacked;
  reads.optlink = exeMark && unpacked;
  reads.newHeader = exeMark;
  return reads;
}

// Many starts at a time: a start is looked at only when both the pattern's
// first and its last byte stand where they belong, which on program bytes
// is rare; blocks of 64 starts pass with one test.
int32_t findBytes(const uint8_t* data, size_t dataLength, const uint8_t* pattern,
                  size_t patternLength) {
  if (patternLength == 0 || dataLength < patternLength) return -1;
  const size_t starts = dataLength - patternLength + 1;
  size_t at = 0;
  if (patternLength >= 2) {
    const size_t lastOffset = patternLength - 1;
    Bytes16 first, last;
    for (size_t k = 0; k < kLanes; ++k) {
      first[k] = pattern[0];
      last[k] = pattern[lastOffset];
    }
    // Looks at the starts of one block of 16 whose lanes are `lanes`.
    auto matchIn = [&](size_t block, Bytes16 lanes) -> int32_t {
      for (size_t k = 0; k < kLanes; ++k) {
        if (lanes[k] != 0 &&
            std::memcmp(data + block + k + 1, pattern + 1, patternLength - 2) == 0) {
          return static_cast<int32_t>(block + k);
        }
      }
      return -1;
    };
    for (; at + 4 * kLanes <= starts; at += 4 * kLanes) {
      Bytes16 lanes[4];
      for (size_t j = 0; j < 4; ++j) {
        lanes[j] = candidates(data, at + j * kLanes, lastOffset, first, last);
      }
      if (!anyLane(lanes[0] | lanes[1] | lanes[2] | lanes[3])) continue;
      for (size_t j = 0; j < 4; ++j) {
        int32_t found = matchIn(at + j * kLanes, lanes[j]);
        if (found >= 0) return found;
      }
    }
    for (; at + kLanes <= starts; at += kLanes) {
      Bytes16 lanes = candidates(data, at, lastOffset, first, last);
      if (!anyLane(lanes)) continue;
      int32_t found = matchIn(at, lanes);
      if (found >= 0) return found;
    }
  }
  for (; at < starts; ++at) {
    if (data[at] == pattern[0] && std::memcmp(data + at, pattern, patternLength) == 0) {
      return static_cast<int32_t>(at);
    }
  }
  return -1;
}

void classifyFile(std::string_view name, File& file, const Options& options, Verdict& verdict,
                  Tally& tally, bool deep) {
  HeaderBlock block;
  if (!readHeaderBlock(file, block)) return;

  verdict = noCompressorVerdict();
  if (const SignatureEntry* row = matchSignature(block)) assignRow(verdict, *row);
  if (verdict.compId == kPkliteId) appendPkliteVersion(verdict, block);

  std::string extension = upperExtension(name);
  verdict.status = ExtensionStatus::Agrees;
  const bool exeMark = hasExeMark(block);
  const bool unpacked = verdict.compId == 0;

  // Everything the probes below look at is read here, in one place.
  FileBytes bytes(block);
  gatherProbeBytes(file, bytes, probeReadsFor(block, options.exepackTesting, deep));

  if (exeMark) {
    if (extension == ".COM") verdict.status = ExtensionStatus::NotCom;
    if (unpacked) {
      const CodeFingerprint* code = deep ? findEntryCode(bytes) : nullptr;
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
  } else {
    if (deep && unpacked) {
      if (const CodeFingerprint* code = findEntryCode(bytes)) assignCodeVerdict(verdict, *code, block);
    }
    if (extension == ".EXE") verdict.status = ExtensionStatus::NotExe;
  }
  verdict.label = renderLabel(verdict);

  tally[tally::perCompressor(verdict.compId)] += 1;
  tally[verdict.status] += 1;
  if (verdict.compId != 0) tally[tally::compressedTotal] += 1;
}

}  // namespace paksniff
