/*
 * Collects the fields of one record as two parallel lists, names and cells, and writes each as a
 * CSV line. The typed methods turn a value into text and hand it to add; raw first takes a JSON
 * object apart so that its members become columns. Quoting waits until header and row, so the
 * stored cells stay unquoted. A header fits later rows only if their records add the same keys in
 * the same order.
 */
#include "report/csv_row.h"

#include <string>

#include "shared/host_text.h"
#include "report/json_writer.h"

namespace paksniff {
namespace {

// The members of a flat JSON object the records form ({"name":"X","version":null}):
// each key and its value's text, a string unescaped.
bool flatMembers(std::string_view json, std::vector<std::pair<std::string, std::string>>& members,
                 std::vector<bool>& isNull) {
  size_t at = 0;
  auto skip = [&] {
    while (at < json.size() && json[at] == ' ') ++at;
  };
  // Reads a quoted string at `at` and leaves `at` behind its closing quote; false when no string
  // starts there or it does not end.
  auto text = [&](std::string& out) {
    if (at >= json.size() || json[at] != '"') return false;
    ++at;
    while (at < json.size() && json[at] != '"') {
      // The backslash and the next character are taken together, so an escaped quote does not end
      // the string.
      if (json[at] == '\\' && at + 1 < json.size()) {
        const char e = json[++at];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        out += json[at];
      }
      ++at;
    }
    if (at >= json.size()) return false;
    ++at;
    return true;
  };
  skip();
  if (at >= json.size() || json[at] != '{') return false;
  ++at;
  while (true) {
    skip();
    if (at < json.size() && json[at] == '}') return true;
    std::string key, value;
    if (!text(key)) return false;
    skip();
    if (at >= json.size() || json[at] != ':') return false;
    ++at;
    skip();
    bool null = false;
    if (at < json.size() && json[at] == '"') {
      if (!text(value)) return false;
    } else {
      const size_t end = json.find_first_of(",}", at);
      if (end == std::string_view::npos) return false;
      value = std::string(json.substr(at, end - at));
      // Only the bare word counts as null; the string "null" took the branch above and keeps its
      // text.
      null = value == "null";
      if (null) value.clear();
      at = end;
    }
    members.emplace_back(std::move(key), std::move(value));
    isNull.push_back(null);
    skip();
    if (at < json.size() && json[at] == ',') ++at;
  }
}

}  // namespace

// A cell without a comma, quote or line break goes out as it is, an empty one as nothing.
// Otherwise it is enclosed and its quotes doubled: a"b becomes "a""b".
void appendCsvCell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The one place where both lists grow, which keeps names_[i] the name of cells_[i]. A repeated key
// gets a second column.
void CsvRow::add(std::string_view key, std::string cell) {
  names_.emplace_back(key);
  cells_.push_back(std::move(cell));
}

CsvRow& CsvRow::utf8(std::string_view key, std::string_view value) {
  // A cell is UTF-8, and no control character of a name acts on the
  // terminal a row is shown on: each stands as its control picture.
  std::string text = json::validUtf8(value);
  std::string cell;
  cell.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // Bytes of longer UTF-8 sequences are 0x80 or more, so going byte by byte cannot split a
    // character. A line feed, 0x0A, becomes U+240A.
    if (byte < 0x20 || byte == 0x7F) {
      appendUtf8(cell, byte == 0x7F ? char32_t{0x2421} : char32_t{0x2400} + byte);
    } else {
      cell += c;
    }
  }
  add(key, std::move(cell));
  return *this;
}

CsvRow& CsvRow::cp437(std::string_view key, std::string_view value) {
  add(key, cp437ToUtf8(value));
  return *this;
}

CsvRow& CsvRow::number(std::string_view key, int64_t value) {
  add(key, std::to_string(value));
  return *this;
}

CsvRow& CsvRow::boolean(std::string_view key, bool value) {
  add(key, value ? "true" : "false");
  return *this;
}

// The empty cell still takes its column, so the cells after it stay under their names.
CsvRow& CsvRow::null(std::string_view key) {
  add(key, {});
  return *this;
}

// With key "extender", {"name":"X","version":null} adds extender.name holding X and an empty
// extender.version; {} adds no column.
CsvRow& CsvRow::raw(std::string_view key, std::string_view json) {
  std::vector<std::pair<std::string, std::string>> members;
  std::vector<bool> isNull;
  if (!json.empty() && json.front() == '{' && flatMembers(json, members, isNull)) {
    for (auto& [name, value] : members) add(std::string(key) + "." + name, std::move(value));
    return *this;
  }
  // Reached by an array, a plain value or an object that could not be parsed; members gathered
  // before a parse failed are dropped.
  add(key, std::string(json));
  return *this;
}

std::string CsvRow::header() const {
  std::string line;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (i > 0) line += ',';
    appendCsvCell(line, names_[i]);
  }
  line += '\n';
  return line;
}

std::string CsvRow::row() const {
  std::string line;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (i > 0) line += ',';
    appendCsvCell(line, cells_[i]);
  }
  line += '\n';
  return line;
}

}  // namespace paksniff
