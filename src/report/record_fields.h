// The fields of one record, given in order, for whichever form writes them:
// a JSON object (json::ObjectWriter) or a CSV row (report/csv_row.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace paksniff {

class FieldSink {
 public:
  virtual ~FieldSink() = default;
  virtual FieldSink& utf8(std::string_view key, std::string_view value) = 0;
  virtual FieldSink& cp437(std::string_view key, std::string_view value) = 0;
  virtual FieldSink& number(std::string_view key, int64_t value) = 0;
  virtual FieldSink& boolean(std::string_view key, bool value) = 0;
  virtual FieldSink& null(std::string_view key) = 0;
  // A value the caller has formed as JSON already (an array, an object).
  virtual FieldSink& raw(std::string_view key, std::string_view json) = 0;
};

}  // namespace paksniff
