// A small writer of JSON Lines: one object per line, UTF-8, LF. Values are
// appended to a line the caller owns, so a record costs no allocation once
// the line has grown to its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/record_fields.h"

namespace paksniff::json {

// Whether `bytes` is valid UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// `bytes` as a JSON string: UTF-8 passes through, every byte that does not
// belong to a valid UTF-8 sequence becomes U+FFFD, and '"', '\' and the
// control characters are escaped.
void appendUtf8String(std::string& out, std::string_view bytes);
// A code page 437 text as a JSON string, each character in its Unicode form.
void appendCp437String(std::string& out, std::string_view cp437);

// `bytes` with every byte that does not belong to a valid UTF-8 sequence
// replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

// Two lower-case hex digits per byte.
std::string hexBytes(std::string_view bytes);

// One object appended to `line`: the fields in the order they are given.
class ObjectWriter : public FieldSink {
 public:
  explicit ObjectWriter(std::string& line) : line_(line) { line_ += '{'; }

  ObjectWriter& utf8(std::string_view key, std::string_view value) override;
  ObjectWriter& cp437(std::string_view key, std::string_view value) override;
  ObjectWriter& number(std::string_view key, int64_t value) override;
  ObjectWriter& boolean(std::string_view key, bool value) override;
  ObjectWriter& null(std::string_view key) override;
  // A value the caller has formed as JSON already (a nested object).
  ObjectWriter& raw(std::string_view key, std::string_view json) override;

  // Closes the object; `lineEnd` adds the LF that ends a record.
  void end(bool lineEnd = true);

 private:
  void key(std::string_view key);

  std::string& line_;
  bool first_ = true;
};

}  // namespace paksniff::json
