/*
 * Reads strict JSON by recursive descent, with integers as the sole kind of number. parse gives a
 * text to a new Parser, whose document method reads one value and requires the text to end there.
 * Inside, value picks a reader by the next character, and array and object call value again for
 * their contents. The readers share one position and one error text, and a false result is passed
 * straight up to document. parseLines cuts a text at line feeds and sends each line through parse.
 */
#include "support/json_parse.h"

#include <string>

namespace paksniff::testjson {
namespace {

// Serves one text only, since the position and error are not reset. It holds a view, so the text
// must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Value> document(std::string* error) {
    Value v;
    bool ok = value(v, 0);
    skipSpace();
    // Checked only after success, so an earlier error is kept. For "1 2" the value ends after the
    // 1 and the 2 is refused.
    if (ok && pos_ != text_.size()) ok = fail("text after the value");
    if (!ok) {
      if (error) *error = error_ + " at offset " + std::to_string(pos_);
      return std::nullopt;
    }
    return v;
  }

 private:
  // Bounds the recursion, and so the stack use. The outermost value has depth 0, so 65 nested
  // arrays pass and a 66th fails.
  static constexpr int kMaxDepth = 64;

  // Keeps the first reason given and returns false, so a reader can fail and return in one
  // statement.
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  // The zero at the end matches no character the readers look for, so they need no end check of
  // their own. A real zero byte looks the same; string calls atEnd to tell them apart.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  bool literal(std::string_view word) {
    // Near the end substr gives a shorter piece, which cannot match. What follows the word is left
    // to the caller: "truex" fails there.
    if (text_.substr(pos_, word.size()) != word) return fail("bad literal");
    pos_ += word.size();
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("nested too deep");
    skipSpace();
    switch (peek()) {
      case 'n': v.kind = Value::Kind::Null; return literal("null");
      case 't': v.kind = Value::Kind::Bool; v.boolean = true; return literal("true");
      case 'f': v.kind = Value::Kind::Bool; v.boolean = false; return literal("false");
      case '"': v.kind = Value::Kind::String; return string(v.string);
      case '[': return array(v, depth);
      case '{': return object(v, depth);
      // Any other character, or the end of the text, also lands here and is refused as "not a
      // value".
      default: return number(v);
    }
  }

  bool number(Value& v) {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    // A leading zero stands alone: for "01" this reads 0, and the caller then refuses the 1.
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++pos_;
    } else {
      return fail("not a value");
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return fail("not an integer");
    std::string digits(text_.substr(start, pos_ - start));
    if (digits.size() > 19) return fail("integer too long");
    v.kind = Value::Kind::Number;
    v.number = std::stoll(digits);
    return true;
  }

  static void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  bool hex4(uint32_t& c) {
    // This one check covers the four unchecked reads in the loop.
    if (pos_ + 4 > text_.size()) return fail("short \\u escape");
    c = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      c <<= 4;
      if (h >= '0' && h <= '9') c |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') c |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') c |= static_cast<uint32_t>(h - 'A' + 10);
      else return fail("bad \\u escape");
    }
    return true;
  }

  // One UTF-8 character of a string, checked.
  bool utf8Char(std::string& out) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text_[i]); };
    // The lead byte sets the length. C0 and C1 could only start overlong forms and F5 upwards
    // would pass U+10FFFF, so they get length 0, as do stray continuation bytes.
    uint8_t lead = byte(pos_);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || pos_ + length > text_.size()) return fail("invalid UTF-8");
    // The shift leaves the lead's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      if ((byte(pos_ + i) & 0xC0) != 0x80) return fail("invalid UTF-8");
      c = (c << 6) | (byte(pos_ + i) & 0x3F);
    }
    // Smallest code point for each length, indexed by length. E0 80 80 decodes to 0, below 0x800,
    // and is refused as overlong.
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return fail("invalid UTF-8");
    }
    out.append(text_.substr(pos_, length));
    pos_ += length;
    return true;
  }

  bool string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (atEnd()) return fail("unterminated string");
      char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
      // control characters.
      if (static_cast<uint8_t>(c) < 0x20) return fail("raw control character in string");
      if (c != '\\') {
        if (!utf8Char(out)) return false;
        continue;
      }
      ++pos_;
      if (atEnd()) return fail("unterminated escape");
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code;
          if (!hex4(code)) return false;
          // A high surrogate must be followed at once by an escaped low one. D83D and DE00 give
          // 0x10000 + 0xF400 + 0x200 = 0x1F600.
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (text_.substr(pos_, 2) != "\\u") return fail("lone high surrogate");
            pos_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("bad low surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("lone low surrogate");
          }
          appendUtf8(out, code);
          break;
        }
        default: return fail("bad escape");
      }
    }
  }

  bool array(Value& v, int depth) {
    v.kind = Value::Kind::Array;
    ++pos_;
    skipSpace();
    // The empty array is settled before the loop, so inside it a value is required after each
    // comma and "[1,]" fails.
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Value item;
      if (!value(item, depth + 1)) return false;
      v.array.push_back(std::move(item));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      return fail("expected , or ]");
    }
  }

  bool object(Value& v, int depth) {
    v.kind = Value::Kind::Object;
    ++pos_;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (peek() != '"') return fail("expected a key");
      std::string key;
      if (!string(key)) return false;
      for (const auto& member : v.members) {
        if (member.first == key) return fail("duplicate key " + key);
      }
      skipSpace();
      if (peek() != ':') return fail("expected :");
      ++pos_;
      Value item;
      if (!value(item, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(item));
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      return fail("expected , or }");
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

// Returned by reference for missing keys, so it has to outlive every call.
const Value kNull;

}  // namespace

// The pointer refers into members and holds only while they are unchanged. A value without members
// gives null.
const Value* Value::find(std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// A missing key gives kNull, so lookups can be chained without checks. Use find to tell whether a
// key is present.
const Value& Value::operator[](std::string_view key) const {
  const Value* found = find(key);
  return found ? *found : kNull;
}

std::optional<Value> parse(std::string_view text, std::string* error) {
  return Parser(text).document(error);
}

std::optional<std::vector<Value>> parseLines(std::string_view text, std::string* error) {
  std::vector<Value> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs its line feed too. Empty text gives an empty list, while an empty line
    // fails in parse.
    if (end == std::string_view::npos) {
      if (error) *error = "text after the last line end";
      return std::nullopt;
    }
    std::string lineError;
    std::optional<Value> v = parse(text.substr(start, end - start), &lineError);
    if (!v) {
      // Each earlier line added one value, so the count plus one is this line's number. One bad
      // line discards the whole result.
      if (error) *error = "line " + std::to_string(values.size() + 1) + ": " + lineError;
      return std::nullopt;
    }
    values.push_back(std::move(*v));
    start = end + 1;
  }
  return values;
}

}  // namespace paksniff::testjson
