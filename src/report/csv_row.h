// One CSV row (RFC 4180) from the fields of a record: the field names make
// the header, a nested value's names are joined by dots, null is an empty
// cell, booleans are true and false, texts UTF-8 (an invalid byte U+FFFD, a
// control character its control picture, U+2400 to U+241F and U+2421); LF
// ends a row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/record_fields.h"

namespace paksniff {

class CsvRow : public FieldSink {
 public:
  CsvRow& utf8(std::string_view key, std::string_view value) override;
  CsvRow& cp437(std::string_view key, std::string_view value) override;
  CsvRow& number(std::string_view key, int64_t value) override;
  CsvRow& boolean(std::string_view key, bool value) override;
  CsvRow& null(std::string_view key) override;
  // An object is flattened into one cell per member ("extender.name"); an
  // array is one cell holding its JSON text.
  CsvRow& raw(std::string_view key, std::string_view json) override;

  const std::vector<std::string>& names() const { return names_; }
  const std::string& cell(size_t i) const { return cells_[i]; }
  // The header row, and the row of the cells.
  std::string header() const;
  std::string row() const;

 private:
  void add(std::string_view key, std::string cell);

  std::vector<std::string> names_;
  std::vector<std::string> cells_;
};

// `cell` quoted as RFC 4180 asks where it must be.
void appendCsvCell(std::string& out, std::string_view cell);

}  // namespace paksniff
