// The JSON writer's strings and the record fields read from a verdict.
#include "report/json_writer.h"

#include <gtest/gtest.h>

#include "detect/catalogue.h"
#include "detect/label.h"
#include "report/json_records.h"
#include "support/json_parse.h"

namespace paksniff {
namespace {

// Returns the complete JSON string, quotes and escapes included, so the parser can read it as a
// document of its own.
std::string utf8String(std::string_view bytes) {
  std::string out;
  json::appendUtf8String(out, bytes);
  return out;
}

// U+FFFD, the Unicode replacement character, in its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonWriter, StringsAreValidJsonHoldingTheTextOrOneReplacementPerBadByte) {
  struct Case {
    std::string bytes;
    std::string decoded;  // what a JSON reader gets back
    bool valid;
  };
  // A broken sequence is replaced byte by byte, not as a unit: E2 82 gives two replacements, and
  // an x after it survives. Some literals are split because a hex escape takes in every hex digit
  // that follows, so "\x1bde" would not end after 1b. The row with a zero byte passes its length,
  // since construction from a plain literal would stop at the zero.
  const Case cases[] = {
      {"plain.exe", "plain.exe", true},
      {"a\"b\\c", "a\"b\\c", true},
      {"tab\tcr\rlf\nesc\x1b" "del\x7f", "tab\tcr\rlf\nesc\x1b" "del\x7f", true},
      {std::string("nul\0x", 5), std::string("nul\0x", 5), true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},                // é
      {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E", true},                  // U+1D11E
      {"caf\xE9.com", "caf" + kFffd + ".com", false},                  // Latin-1
      {"\xFF\xFE", kFffd + kFffd, false},
      {"\xE2\x82", kFffd + kFffd, false},                              // cut short
      {"\xE2\x82x", kFffd + kFffd + "x", false},
      {"\xC0\xAF", kFffd + kFffd, false},                              // overlong '/'
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd, false},                  // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, false},                  // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, false},      // above U+10FFFF
      {"\x80" "a", kFffd + "a", false},                                // lone continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::hexBytes(c.bytes));
    // Validity is a separate question from writing: the rows marked false must still produce JSON
    // that parses.
    EXPECT_EQ(json::isValidUtf8(c.bytes), c.valid);
    const std::string written = utf8String(c.bytes);
    // JSON does not allow raw characters below 0x20 in a string. The cast matters where char is
    // signed, because bytes from 0x80 up would compare as negative and fail.
    for (char ch : written) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << "raw control";
    std::string error;
    std::optional<testjson::Value> v = testjson::parse(written, &error);
    ASSERT_TRUE(v) << error << ": " << written;
    EXPECT_EQ(v->string, c.decoded);
  }
}

// High bytes are characters here, not errors as in the UTF-8 writer: 0x90 is U+00C9 and comes out
// as C3 89.
TEST(JsonWriter, Cp437TextTakesItsUnicodeForm) {
  std::string out;
  json::appendCp437String(out, "C:\\GAMES\\\x90T\x90.COM \xB1\xF0");
  std::optional<testjson::Value> v = testjson::parse(out);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string, "C:\\GAMES\\\xC3\x89T\xC3\x89.COM \xE2\x96\x92\xE2\x89\xA1");  // É ▒ ≡
}

TEST(JsonWriter, ObjectKeepsFieldsInOrderOnOneLine) {
  std::string line;
  std::string nested;
  // end(false) leaves off the line break that end() writes, so the object can be placed inside
  // another with raw().
  json::ObjectWriter(nested).number("n", -5).end(false);
  json::ObjectWriter(line)
      .utf8("s", "x")
      .number("big", 5000000000LL)
      .boolean("t", true)
      .boolean("f", false)
      .null("z")
      .raw("o", nested)
      .end();
  EXPECT_EQ(line, "{\"s\":\"x\",\"big\":5000000000,\"t\":true,\"f\":false,\"z\":null,\"o\":{\"n\":-5}}\n");
}

TEST(JsonRecords, IsoTimeWithTheUtcOffset) {
  struct Case {
    int64_t seconds;
    int32_t offset;
    const char* text;
  };
  // The offset is added to the time shown and also written after it: 13:05:08 with 7200 becomes
  // 15:05:08+02:00. A time of -1 has to round down to the day before, where plain division would
  // give a negative time of day. In the last row 53 minutes 28 seconds before midnight is
  // 23:06:32, and the offset gains a seconds part because it is not a whole minute.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {740667908, 0, "1993-06-21T13:05:08+00:00"},
      {740667908, 7200, "1993-06-21T15:05:08+02:00"},
      {740667908, -4 * 3600, "1993-06-21T09:05:08-04:00"},
      {740667908, 5 * 3600 + 45 * 60, "1993-06-21T18:50:08+05:45"},
      {951782400, 0, "2000-02-29T00:00:00+00:00"},
      {-1, 0, "1969-12-31T23:59:59+00:00"},
      {-2208988800LL, 0, "1900-01-01T00:00:00+00:00"},
      {253402300799LL, 0, "9999-12-31T23:59:59+00:00"},
      {0, -(53 * 60 + 28), "1969-12-31T23:06:32-00:53:28"},  // a local mean time
  };
  for (const Case& c : cases) EXPECT_EQ(isoTime(c.seconds, c.offset), c.text) << c.seconds;
}

TEST(JsonRecords, VerdictFieldsAreTheFactsTheLabelShows) {
  // A verdict of the facts `version` and `marks` ('W' windows, 'O'
  // overlay, 'X' and 'L' PKLITE's letters), whose label must be `label`.
  auto verdict = [](CompressorId id, const std::string& label, const char* version = "",
                    const char* marks = "", ExtensionStatus status = ExtensionStatus::Agrees) {
    Verdict v;
    v.compId = id;
    v.version = version;
    v.status = status;
    const std::string_view m = marks;
    v.windows = m.find('W') != m.npos;
    v.overlay = m.find('O') != m.npos;
    v.pkliteExtra = m.find('X') != m.npos;
    v.pkliteLarge = m.find('L') != m.npos;
    // The label is rendered after the facts are set, since it is made from them. Comparing it here
    // ties the fields checked below to the text a user would see.
    v.label = renderLabel(v);
    EXPECT_EQ(v.label, label);
    return v;
  };
  struct Case {
    Verdict verdict;
    const char* compressor;  // nullptr: none
    const char* version;
    int extra, large;  // -1: null
    bool windows, overlay;
    const char* misnamed;
  };
  Verdict deep = verdict(1, "  LZEXE v. ?.??  ", "?.??");
  // Set after the helper has rendered the label, so the label check does not cover the evidence.
  deep.evidence = Evidence::code;
  const Case cases[] = {
      {noCompressorVerdict(), nullptr, nullptr, -1, -1, false, false, nullptr},
      {verdict(2, "  PKLITE v. 1.15XL", "1.15XL", "XL"), "PKLITE", "1.15XL", 1, 1, false, false, nullptr},
      {verdict(2, "\xF0 PKLITE v. 1.03  Not .COM", "1.03", "O", ExtensionStatus::NotCom), "PKLITE",
       "1.03", 0, 0, false, true, "not_com"},
      {verdict(2, "  PKLITE v. 2.01L", "2.01L", "L"), "PKLITE", "2.01L", 0, 1, false, false, nullptr},
      {verdict(1, "\xB1 LZEXE v. 0.90  ", "0.90", "W"), "LZEXE", "0.90", -1, -1, true, false, nullptr},
      {verdict(3, "  DIET v. 1.02     Not .EXE", "1.02", "", ExtensionStatus::NotExe), "DIET", "1.02",
       -1, -1, false, false, "not_exe"},
      {verdict(8, "  EXECUTRIX      "), "EXECUTRX", nullptr, -1, -1, false, false, nullptr},
      {exepackVerdict(), "EXEPACK", nullptr, -1, -1, false, false, nullptr},
      {deep, "LZEXE", "?.??", -1, -1, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict.label);
    JsonVerdictFields f = jsonVerdictFields(c.verdict);
    EXPECT_EQ(f.compressor.has_value(), c.compressor != nullptr);
    // A failed EXPECT does not stop the test, so the optional is read only where a value is
    // expected.
    if (c.compressor) {
      EXPECT_EQ(*f.compressor, c.compressor);
    }
    EXPECT_EQ(f.version.has_value(), c.version != nullptr);
    if (c.version) {
      EXPECT_EQ(*f.version, c.version);
    }
    // Maps the optional flag to -1, 0 or 1, which keeps null apart from false.
    EXPECT_EQ(f.pkliteExtra ? int(*f.pkliteExtra) : -1, c.extra);
    EXPECT_EQ(f.pkliteLarge ? int(*f.pkliteLarge) : -1, c.large);
    EXPECT_EQ(f.windows, c.windows);
    EXPECT_EQ(f.overlay, c.overlay);
    EXPECT_EQ(f.misnamed.has_value(), c.misnamed != nullptr);
    if (c.misnamed) {
      EXPECT_EQ(*f.misnamed, c.misnamed);
    }
    // Evidence goes with a compressor: a verdict without one has none.
    EXPECT_EQ(f.evidence.has_value(), c.compressor != nullptr);
  }
  EXPECT_EQ(*jsonVerdictFields(deep).evidence, "code");
  EXPECT_EQ(*jsonVerdictFields(exepackVerdict()).evidence, "mark");
}

}  // namespace
}  // namespace paksniff
