/*
 * Shared helpers for the archive readers: text and time conversion of stored fields, and the steps
 * around decoding a member. beginExtraction runs first and fills a PackedMember, whose input then
 * goes to copyStored when the member is stored uncompressed.
 */
#include "platform/archive/archive_reader.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "shared/fat_stamp.h"

namespace paksniff {

// Fallback that extracts each wanted member separately; members past the end of a shorter `wanted`
// are skipped.
void ArchiveReader::extractAll(const std::vector<bool>& wanted, size_t limit, const Taker& take) {
  for (size_t i = 0; i < members().size() && i < wanted.size(); ++i) {
    if (wanted[i] && !take(i, extract(i, limit))) return;
  }
}

// Fills from the right, one nibble at a time, so 0x2b with 4 digits gives "002b"; bits above the
// width asked are dropped.
std::string checkHex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

int64_t dosStampToSeconds(uint32_t stamp) {
  const DateTime dt = unpackTimeStamp(stamp);
  std::tm local{};
  local.tm_year = dt.year - 1900;
  local.tm_mon = dt.month - 1;
  local.tm_mday = dt.day;
  local.tm_hour = dt.hour;
  local.tm_min = dt.minute;
  local.tm_sec = dt.second;
  // Negative lets mktime work out whether daylight saving time applied.
  local.tm_isdst = -1;
  // Month 0 or day 0 (an unset stamp) is the earliest DOS moment.
  if (local.tm_mon < 0 || local.tm_mday == 0) {
    // Both fields are reset together, so day 0 of May also becomes 1 January of that year.
    local.tm_mon = 0;
    local.tm_mday = 1;
  }
  // Readers run on the threads that decode ahead too: the C library reads
  // the time zone's state in mktime without a lock the sanitizers see, so
  // one stamp is converted at a time.
  static std::mutex zone;
  std::time_t seconds;
  {
    std::lock_guard<std::mutex> lock(zone);
    seconds = std::mktime(&local);
  }
  return seconds == static_cast<std::time_t>(-1) ? 315532800 : static_cast<int64_t>(seconds);
}

bool beginExtraction(ByteSource& source, const ArchiveMember& member, int64_t dataPos,
                     uint64_t packed, size_t limit, uint64_t perByte, uint64_t slack,
                     PackedMember& packedMember, Extraction& result) {
  if (!member.unreadable.empty()) {
    result.failure = member.unreadable;
    return false;
  }
  packedMember.whole = static_cast<int64_t>(limit) >= member.size;
  packedMember.want = static_cast<size_t>(std::min<int64_t>(member.size, static_cast<int64_t>(limit)));
  uint64_t inputBytes = packed;
  if (!packedMember.whole) {
    // With want 4096, perByte 2 and slack 1024, at most 9216 bytes are read.
    inputBytes = std::min<uint64_t>(inputBytes, uint64_t{packedMember.want} * perByte + slack);
  }
  if (!source.readInto(dataPos, static_cast<size_t>(inputBytes), packedMember.input)) {
    result.failure = "cannot read the compressed data";
    return false;
  }
  // Compared with the trimmed count, so a prefix's smaller read does not itself count as short.
  packedMember.inputShort = packedMember.input.size() < inputBytes;
  return true;
}

bool copyStored(const PackedMember& member, std::vector<uint8_t>& out) {
  // On short input, `out` still gets the bytes there are, and the result is false.
  size_t count = std::min(member.want, member.input.size());
  out.assign(member.input.begin(), member.input.begin() + static_cast<std::ptrdiff_t>(count));
  return count == member.want;
}

}  // namespace paksniff
