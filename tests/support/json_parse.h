// A strict reader of JSON for the tests that check --json output: one value
// per call, the whole input consumed, every rule of RFC 8259 kept (no
// trailing commas, no leading zeros, escapes checked, only valid UTF-8).
// Numbers are kept as integers; the program writes no others.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paksniff::testjson {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t number = 0;
  std::string string;  // UTF-8
  std::vector<Value> array;
  // Keys in the order written, for the checks of field order.
  std::vector<std::pair<std::string, Value>> members;

  bool isNull() const { return kind == Kind::Null; }
  // The member `key`; nullptr when absent (or not an object).
  const Value* find(std::string_view key) const;
  // The member `key`, which must be there; a null value when it is not.
  const Value& operator[](std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
};

// The value `text` holds, or nothing with the reason in `error`.
std::optional<Value> parse(std::string_view text, std::string* error = nullptr);

// Every LF-ended line of `text` parsed; a line that does not parse, or text
// after the last LF, is an error.
std::optional<std::vector<Value>> parseLines(std::string_view text, std::string* error = nullptr);

}  // namespace paksniff::testjson
