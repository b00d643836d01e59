#include "base/json_io.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(JsonIo, RefusesTrailingTextAndNestingBeyondTheLimit) {
  EXPECT_FALSE(parse_json("{} {}"));
  EXPECT_FALSE(parse_json(""));
  const std::string deep(max_json_depth + 1, '[');
  const auto refused = parse_json(deep + std::string(max_json_depth + 1, ']'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nesting deeper than 128 levels");
  const std::string ok(max_json_depth, '[');
  EXPECT_TRUE(parse_json(ok + std::string(max_json_depth, ']')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json("\"" + std::string(500, '[') + "\""));
}

TEST(JsonIo, NumbersThatWouldNotComeBackAsWrittenAreFound) {
  struct Case {
    int line;
    std::string text;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {__LINE__, R"({"a":[0,-0,1,-1,18446744073709551615,-9223372036854775808]})", std::nullopt},
      // Other spellings of the same value are no loss.
      {__LINE__, "[0.5,1.50,1e3,1E+3,-2.5e-3,0.0,-0.0,0e7,12345e-3]", std::nullopt},
      {__LINE__, "[0.1,3.141592653589793,1.7976931348623157e308,5e-324]", std::nullopt},
      {__LINE__, "[\"18446744073709551616\",true,null,{}]", std::nullopt},
      // Integers beyond 64 bits, even when a double holds their value.
      {__LINE__, R"({"id":18446744073709551616})", "18446744073709551616"},
      {__LINE__, "[-9223372036854775809]", "-9223372036854775809"},
      {__LINE__, "[100000000000000000000]", "100000000000000000000"},
      // More digits than a double keeps.
      {__LINE__, "[1,0.10000000000000000001,2.00000000000000000001]", "0.10000000000000000001"},
      {__LINE__, "[9007199254740993.0]", "9007199254740993.0"},
      {__LINE__, "[1e-400]", "1e-400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(parse_json(c.text));
    EXPECT_EQ(first_inexact_number(c.text), c.found);
  }
}

TEST(JsonIo, ANulByteAnywhereIsAnError) {
  struct Case {
    int line;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {__LINE__, std::string("123\0", 4),
       "parse error at line 1, column 4: NUL byte (U+0000) in JSON text"},
      {__LINE__, std::string("{}\0{}", 5),
       "parse error at line 1, column 3: NUL byte (U+0000) in JSON text"},
      {__LINE__, std::string("[1,\n 2]\n\0", 10),
       "parse error at line 3, column 1: NUL byte (U+0000) in JSON text"},
      {__LINE__, std::string("\"a\0\"", 4),
       "parse error at line 1, column 3: NUL byte (U+0000) in JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  EXPECT_EQ(*parse_json("\"a\\u0000\""), Json(std::string("a\0", 2)));  // escaped, it is text
}

}  // namespace
}  // namespace tevra
