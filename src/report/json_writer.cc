/*
 * Builds JSON text by appending to a string the caller owns. The string functions copy runs of
 * plain characters whole and handle the rest one character at a time, escaping it, converting it
 * from CP437 or replacing bytes that are not UTF-8. ObjectWriter puts keys, commas and values
 * together on top of them; its methods return the writer so that fields can be chained, and end
 * closes the object after the last one.
 */
#include "report/json_writer.h"

#include <charconv>

#include "shared/host_text.h"
#include "shared/cp437.h"

namespace paksniff::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when
// its first byte begins none.
size_t validSequenceLength(std::string_view bytes) {
  // The first byte is read unchecked, so the input must not be empty. The cast matters where char
  // is signed, as bytes from 80 up would compare as negative.
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms; they fall through to 0
  // like stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid, and the check keeps the reads below
  // within bounds.
  if (bytes.size() < length) return 0;
  // E0 80 80 fails here because 80 is below A0, and ED A0 80, a surrogate, because A0 is above 9F.
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// One character below 128, escaped as JSON wants it. Control characters
// never reach a terminal raw, DEL included.
void appendAscii(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  const auto byte = static_cast<uint8_t>(c);
  if (byte < 0x20 || byte == 0x7F) {
    out += "\\u00";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
  } else {
    out += c;
  }
}

// How many bytes from the front of `bytes` pass into a JSON string as they
// are: printable ASCII other than '"' and '\\'.
size_t plainRun(std::string_view bytes) {
  size_t n = 0;
  while (n < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[n]);
    if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') break;
    ++n;
  }
  return n;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t length = validSequenceLength(bytes);
    if (length == 0) {
      // One replacement for each bad byte, not for each broken sequence: E2 82 41 gives two
      // replacement characters and then A.
      appendUtf8(out, kReplacement);
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

// Empty input is valid. ASCII bytes skip the full check, as they are complete sequences by
// themselves.
bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<uint8_t>(bytes[0]) < 0x80) {
      bytes.remove_prefix(1);
      continue;
    }
    size_t length = validSequenceLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

void appendUtf8String(std::string& out, std::string_view bytes) {
  out += '"';
  while (!bytes.empty()) {
    if (size_t plain = plainRun(bytes); plain > 0) {
      out.append(bytes.substr(0, plain));
      bytes.remove_prefix(plain);
      continue;
    }
    size_t length = validSequenceLength(bytes);
    // Plain characters were taken above, so a length of 1 here means a quote, a backslash or a
    // control character.
    if (length == 1) {
      appendAscii(out, bytes[0]);
    } else if (length > 1) {
      out.append(bytes.substr(0, length));
    } else {
      appendUtf8(out, kReplacement);
      // Steps over the bad byte; with a length of 0 the loop would not advance.
      length = 1;
    }
    bytes.remove_prefix(length);
  }
  out += '"';
}

// Each CP437 byte is one character, so no input is invalid. Bytes below 32 are escaped as control
// characters, not turned into the pictures CP437 shows for them.
void appendCp437String(std::string& out, std::string_view cp437) {
  out += '"';
  while (!cp437.empty()) {
    if (size_t plain = plainRun(cp437); plain > 0) {
      out.append(cp437.substr(0, plain));
      cp437.remove_prefix(plain);
      continue;
    }
    const auto byte = static_cast<uint8_t>(cp437[0]);
    if (byte < 0x80) {
      appendAscii(out, cp437[0]);
    } else {
      appendUtf8(out, cp437ToUnicode(byte));
    }
    cp437.remove_prefix(1);
  }
  out += '"';
}

// Two lower-case digits a byte in input order: the bytes 41 FF give 41ff.
std::string hexBytes(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0x0F];
  }
  return hex;
}

// Each value method calls this first, so first_ alone settles where the commas go.
void ObjectWriter::key(std::string_view key) {
  if (!first_) line_ += ',';
  first_ = false;
  if (plainRun(key) == key.size()) {  // the record's own names always are
    line_ += '"';
    line_.append(key);
    line_ += "\":";
    return;
  }
  appendUtf8String(line_, key);
  line_ += ':';
}

ObjectWriter& ObjectWriter::utf8(std::string_view key, std::string_view value) {
  this->key(key);
  appendUtf8String(line_, value);
  return *this;
}

ObjectWriter& ObjectWriter::cp437(std::string_view key, std::string_view value) {
  this->key(key);
  appendCp437String(line_, value);
  return *this;
}

ObjectWriter& ObjectWriter::number(std::string_view key, int64_t value) {
  this->key(key);
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  line_.append(digits, static_cast<size_t>(end - digits));
  return *this;
}

ObjectWriter& ObjectWriter::boolean(std::string_view key, bool value) {
  this->key(key);
  line_ += value ? "true" : "false";
  return *this;
}

ObjectWriter& ObjectWriter::null(std::string_view key) {
  this->key(key);
  line_ += "null";
  return *this;
}

// The text goes in unchecked, so it must be one complete JSON value without a line break.
ObjectWriter& ObjectWriter::raw(std::string_view key, std::string_view json) {
  this->key(key);
  line_ += json;
  return *this;
}

// A nested object passes false, as its text continues inside another record. No field may be added
// after this call.
void ObjectWriter::end(bool lineEnd) {
  line_ += '}';
  if (lineEnd) line_ += '\n';
}

}  // namespace paksniff::json
