/*
 * Checks that parse_json refuses trailing text, empty input, nesting past max_json_depth and any
 * raw NUL byte, giving the NUL's line and column.
 */
#include "core/json_io.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(JsonIo, RefusesTrailingTextAndNestingBeyondTheLimit) {
  EXPECT_FALSE(parse_json("{} {}"));
  EXPECT_FALSE(parse_json(""));
  // One level past the limit fails while exactly max_json_depth levels pass.
  const std::string deep(max_json_depth + 1, '[');
  const auto refused = parse_json(deep + std::string(max_json_depth + 1, ']'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nesting deeper than 128 levels");
  const std::string ok(max_json_depth, '[');
  EXPECT_TRUE(parse_json(ok + std::string(max_json_depth, ']')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_json("\"" + std::string(500, '[') + "\""));
}

TEST(JsonIo, ANulByteAnywhereIsAnError) {
  struct Case {
    int line;
    std::string text;
    std::string error;
  };
  // Columns are 1-based and a newline restarts them. The second row shows that a NUL is reported
  // at its own position even where trailing text would also fail.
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
