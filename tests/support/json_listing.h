// Reading a DOS listing back (CP437, CR LF) and checking the --json records
// of the same run against it, field by field: the same files in the same
// order, each with what its listing line shows. What a field should be is
// read from the listing text here, independently of the program's code.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cp437.h"
#include "support/json_parse.h"

namespace paksniff::jsonlisting {

struct ListedFile {
  std::string dir;  // from the pass header; empty in redirect mode
  std::string name;
  int64_t size = -1;  // -1 in redirect mode
  std::string date, time;  // verbose lines: MM-DD-YY, HH:MM:SS
  std::string label;
};

inline std::vector<std::string> crlfLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The file lines of a listing, with the directory each pass header names.
// `verbose`: lines carry percentage, date and time; `redirect`: bare names.
inline std::vector<ListedFile> parseListing(std::string_view text, bool verbose, bool redirect) {
  std::vector<ListedFile> files;
  std::string dir;
  bool totals = false;
  for (const std::string& line : crlfLines(text)) {
    if (line.empty()) {
      totals = !redirect;  // the totals report begins with an empty line
      continue;
    }
    const unsigned char first = static_cast<unsigned char>(line[0]);
    if (first == 0xB3) {  // the text line of a box
      size_t in = line.rfind(" in C:\\");
      if (in != std::string::npos && line.find("Searching") == std::string::npos) {
        size_t end = line.find(' ', in + 4);
        dir = line.substr(in + 4, end - in - 4);
      }
      continue;
    }
    if (first == 0xDA || first == 0xC0 || totals) continue;
    ListedFile f;
    f.dir = redirect ? "" : dir;
    if (redirect) {
      f.name = line;
      files.push_back(f);
      continue;
    }
    size_t blank = line.find(' ');
    f.name = line.substr(0, blank);
    size_t sizeStart = line.find_first_not_of(' ', blank);
    size_t sizeEnd = line.find(' ', sizeStart);
    std::string digits;
    for (char c : line.substr(sizeStart, sizeEnd - sizeStart)) {
      if (c != ',') digits += c;
    }
    f.size = std::stoll(digits);
    size_t labelStart = sizeEnd + 1;
    if (verbose) {
      f.date = line.substr(sizeEnd + 7, 8);
      f.time = line.substr(sizeEnd + 17, 8);
      labelStart = sizeEnd + 26;
    }
    f.label = line.substr(labelStart);
    files.push_back(f);
  }
  return files;
}

// What a label shows, read as a person reads it.
struct LabelFacts {
  std::string compressor;  // "" for none
  std::string version;     // "" for none
  bool windows = false, overlay = false;
  std::string misnamed;  // "", "not_com", "not_exe"
};

inline LabelFacts readLabel(const std::string& label) {
  LabelFacts facts;
  facts.windows = static_cast<unsigned char>(label[0]) == 0xB1;
  facts.overlay = static_cast<unsigned char>(label[0]) == 0xF0;
  // The label's own words after the mark; EXECUTRIX is spelt EXECUTRX in
  // the totals table and the records.
  std::string words = label.substr(2);
  std::string name = words.substr(0, words.find(' '));
  if (name != "-") facts.compressor = name == "EXECUTRIX" ? "EXECUTRX" : name;
  size_t v = label.find(" v. ");
  if (v != std::string::npos) {
    size_t end = label.find(' ', v + 4);
    facts.version = label.substr(v + 4, end == std::string::npos ? end : end - v - 4);
  }
  if (label.find("  Not .COM") != std::string::npos) facts.misnamed = "not_com";
  if (label.find("  Not .EXE") != std::string::npos) facts.misnamed = "not_exe";
  return facts;
}

inline std::string stringOr(const testjson::Value& v, const std::string& ifNull) {
  return v.kind == testjson::Value::Kind::String ? v.string : ifNull;
}

// A listing's code page 437 text in UTF-8, as the records write it.
inline std::string utf8Of(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    char32_t u = cp437ToUnicode(static_cast<uint8_t>(c));
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

inline std::string hexOf(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex += digits[static_cast<uint8_t>(c) >> 4];
    hex += digits[static_cast<uint8_t>(c) & 15];
  }
  return hex;
}

// Checks the file records among `records` against `listed`, in order, and
// returns them.
inline std::vector<const testjson::Value*> expectFilesAgree(
    const std::vector<ListedFile>& listed, const std::vector<testjson::Value>& records) {
  std::vector<const testjson::Value*> files;
  for (const testjson::Value& r : records) {
    if (r["type"].string == "file") files.push_back(&r);
  }
  EXPECT_EQ(files.size(), listed.size()) << "one file record per listing line";
  for (size_t i = 0; i < files.size() && i < listed.size(); ++i) {
    const testjson::Value& r = *files[i];
    const ListedFile& f = listed[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + f.dir + f.name + " |" + f.label + "|");
    const std::string dosPath = r["dos_path"].string;
    if (f.dir.empty()) {
      EXPECT_EQ(dosPath.substr(dosPath.rfind('\\') + 1), utf8Of(f.name));
    } else {
      EXPECT_EQ(dosPath, utf8Of(f.dir + f.name));
    }
    if (f.size >= 0) {
      EXPECT_EQ(r["size"].number, f.size);
    }
    if (f.label.empty()) continue;
    LabelFacts facts = readLabel(f.label);
    EXPECT_EQ(stringOr(r["compressor"], ""), facts.compressor);
    EXPECT_EQ(stringOr(r["version"], ""), facts.version);
    EXPECT_EQ(r["windows"].boolean, facts.windows);
    EXPECT_EQ(r["overlay"].boolean, facts.overlay);
    EXPECT_EQ(stringOr(r["misnamed"], ""), facts.misnamed);
    const bool pklite = facts.compressor == "PKLITE";
    EXPECT_EQ(r["pklite_extra"].isNull(), !pklite);
    EXPECT_EQ(r["pklite_large"].isNull(), !pklite);
    if (pklite) {
      EXPECT_EQ(r["pklite_extra"].boolean, facts.version.find('X') != std::string::npos);
      EXPECT_EQ(r["pklite_large"].boolean, facts.version.find('L') != std::string::npos);
    }
    EXPECT_EQ(r["evidence"].isNull(), facts.compressor.empty());
  }
  return files;
}

// The counters the totals report prints, by the names of the totals record.
inline std::map<std::string, int64_t> parseTotals(std::string_view text) {
  std::map<std::string, int64_t> counts;
  auto number = [](const std::string& s, size_t at) {
    std::string digits;
    while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == ',' ||
                             (digits.empty() && s[at] == '-'))) {
      if (s[at] != ',') digits += s[at];
      ++at;
    }
    return std::stoll(digits);
  };
  auto after = [&](const std::string& line, const std::string& key, const std::string& name) {
    size_t at = line.find(key);
    if (at != std::string::npos) counts[name] = number(line, at + key.size());
  };
  std::vector<std::string> lines = crlfLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("Compressed files = ") != std::string::npos) {
      after(line, "Compressed files = ", "compressed_total");
      after(line, "Uncompressed files = ", "uncompressed");
      after(line, "; Total = ", "total");
    }
    if (line.find("Files compressed by ") != std::string::npos) {
      after(line, " = ", "compressed_shown");
      after(line, "Total compressed files = ", "compressed_total");
    }
    after(line, "No. of WINDOWS files (\xB1) = ", "windows_files");
    after(line, "apparent overlay files (\xF0) = ", "overlay_files");
    if (line.find("Non .COM files = ") != std::string::npos) {
      after(line, "Non .COM files = ", "not_com_files");
      after(line, "Non .EXE files = ", "not_exe_files");
      size_t first = line.find("; shown = ");
      counts["not_com_shown"] = number(line, first + 10);
      counts["not_exe_shown"] = number(line, line.find("; shown = ", first + 1) + 10);
    }
    // The compressor table: a names line, then its counts line.
    if (i + 1 < lines.size() && (line.find("LZEXE    PKLITE") != std::string::npos ||
                                 line.find("SCRNCH   ICE") != std::string::npos)) {
      std::vector<std::string> names, values;
      for (const std::string* row : {&line, static_cast<const std::string*>(&lines[i + 1])}) {
        std::vector<std::string>& cells = row == &line ? names : values;
        std::string inner = row->substr(3, 74);  // between the side and its spaces
        for (size_t at = 0; at < inner.size(); at += 9) {
          std::string cell = inner.substr(at, 9);
          cell.erase(cell.find_last_not_of(' ') + 1);
          if (!cell.empty()) cells.push_back(cell);
        }
      }
      for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
        counts["compressors." + names[k]] = std::stoll(values[k]);
      }
    }
  }
  return counts;
}

// Every counter the totals report shows equals the totals record's.
inline void expectTotalsAgree(std::string_view listing, const testjson::Value& totals) {
  std::map<std::string, int64_t> shown = parseTotals(listing);
  EXPECT_FALSE(shown.empty()) << "no totals report in the listing";
  for (const auto& [name, value] : shown) {
    SCOPED_TRACE(name);
    if (name.rfind("compressors.", 0) == 0) {
      EXPECT_EQ(totals["compressors"][name.substr(12)].number, value);
    } else {
      ASSERT_TRUE(totals.has(name));
      EXPECT_EQ(totals[name].number, value);
    }
  }
}

}  // namespace paksniff::jsonlisting
