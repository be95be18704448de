#include "enumerate/search_pattern.h"

#include <gtest/gtest.h>

namespace paksniff {
namespace {

TEST(MakeSearchPattern, BuildsEachPassFromTheCurrentPattern) {
  struct Case {
    const char* current;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"...", "COM", "*.COM"},
      {"*.COM", "EXE", "*.EXE"},
      {"FOO...", "COM", "FOO*.COM"},
      {"FOO*.COM", "EXE", "FOO*.EXE"},
      {"F*...", "COM", "F*.COM"},
      {"FOO*.EXE", "COM", "FOO*.COM"},
      {"FOO.EXE", "COM", "FOO*.COM"},
      {"A?.C", "COM", "A?*.COM"},
      {"FOO", "COM", "FOO*.COM"},
      {"FOO.", "EXE", "FOO*.EXE"},      // the dot alone goes
      {"FOO.EXE.BAK", "COM", "FOO.BAK*.COM"},  // only the first dot and three after it
      {"....", "COM", "*.COM"},        // not the placeholder: the rest is "", widened
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makeSearchPattern(c.current, c.extension), c.expected) << c.current;
  }
}

}  // namespace
}  // namespace paksniff
