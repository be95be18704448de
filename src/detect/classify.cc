#include "detect/classify.h"

#include <cstring>
#include <string>

#include "detect/catalogue.h"
#include "detect/probes.h"
#include "platform/dos_path.h"

namespace paksniff {

namespace {

constexpr uint8_t kExeMark[2] = {'M', 'Z'};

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
  verdict.label = std::string(row.label);
}

}  // namespace

int32_t findBytes(const uint8_t* data, size_t dataLength, const uint8_t* pattern,
                  size_t patternLength) {
  if (patternLength == 0 || dataLength < patternLength) return -1;
  const uint8_t* lastStart = data + (dataLength - patternLength);
  for (const uint8_t* at = data; at <= lastStart; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, pattern[0], lastStart - at + 1));
    if (at == nullptr) return -1;
    if (std::memcmp(at + 1, pattern + 1, patternLength - 1) == 0) {
      return static_cast<int32_t>(at - data);
    }
  }
  return -1;
}

bool readHeaderBlock(File& file, HeaderBlock& block) {
  block.fileSize = file.size();
  block.length = block.fileSize < static_cast<int64_t>(HeaderBlock::kMaxFileBytes)
                     ? static_cast<size_t>(block.fileSize < 0 ? 0 : block.fileSize)
                     : HeaderBlock::kMaxFileBytes;
  if (block.length > 0) {
    int64_t delivered = file.read(block.bytes.data() + 1, block.length);
    if (delivered != static_cast<int64_t>(block.length)) return false;
  }
  block.bytes[0] = ' ';
  return true;
}

void classifyFile(std::string_view name, File& file, const Options& options, Verdict& verdict,
                  Tally& tally) {
  HeaderBlock block;
  if (!readHeaderBlock(file, block)) return;

  verdict = noCompressorVerdict();
  for (const SignatureEntry& row : SignatureTable) {
    if (signatureMatches(block, row.firstSignature, row.firstPosition) &&
        signatureMatches(block, row.secondSignature, row.secondPosition)) {
      assignRow(verdict, row);
      break;
    }
  }
  if (verdict.compId == 2) appendPkliteVersion(verdict, block);

  std::string extension = upperExtension(name);
  verdict.status = ExtensionStatus::Agrees;
  bool exeMark = findBytes(block.bytes.data() + 1, block.length, kExeMark, sizeof kExeMark) == 0;
  if (exeMark) {
    if (extension == ".COM") {
      verdict.status = ExtensionStatus::NotCom;
      verdict.label += "  Not .COM";
    }
    // The EXEPACK window is read before the OPTLINK walk so that the walk
    // can take its bytes from it; EXEPACK still has the last word.
    FileBytes bytes{block, {}};
    ExepackWindow window;
    if (verdict.compId == 0) {
      if (options.exepackTesting) {
        window = readExepackWindow(file, block);
        bytes.tail = window.span;
      }
      probeOptlink(file, bytes, verdict);
      if (options.exepackTesting) probeExepack(window, verdict);
    }
    probeOverlayAndWindows(file, bytes, verdict, tally);
  } else if (extension == ".EXE") {
    verdict.status = ExtensionStatus::NotExe;
    verdict.label += "  Not .EXE";
  }

  tally[tally::perCompressor(verdict.compId)] += 1;
  tally[verdict.status] += 1;
  if (verdict.compId != 0) tally[tally::compressedTotal] += 1;
}

}  // namespace paksniff
