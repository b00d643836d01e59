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

// The message reader builds what parse_json builds, the last of repeated members kept, and says
// where each repeat was; it fails with parse_json's own words.
TEST(JsonIo, RepeatedMemberNamesAreNotedWhereTheyStand) {
  struct Case {
    int line;
    std::string text;
    DuplicateMembers duplicates;
  };
  const Case cases[] = {
      {__LINE__, R"({"a":1,"b":[{"c":2}],"d":{"e":null}})", {}},
      {__LINE__, R"({"dry_run":true,"dry_run":false})", {"/dry_run"}},
      {__LINE__, R"({"a":1,"a":2,"a":3})", {"/a", "/a"}},
      {__LINE__,
       R"({"params":{"name":"x","arguments":{"p":{"q":1,"q":2},"r":0,"r":1}}})",
       {"/params/arguments/p/q", "/params/arguments/r"}},
      {__LINE__, R"([{"id":1},{"id":2,"m":0,"m":1},[{"k":0,"k":0}]])", {"/1/m", "/2/0/k"}},
      // Names as pointer tokens: "~" and "/" escaped, everything else as written.
      {__LINE__, R"({"a/b":{"~":0,"~":1}," x":0," x":1,"":0,"":1})", {"/a~1b/~0", "/ x", "/"}},
      // A repeat whose first value held repeats of its own: both are noted.
      {__LINE__, R"({"o":{"z":0,"z":1},"o":{}})", {"/o/z", "/o"}},
      {__LINE__, "7", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto parsed = parse_json_noting_duplicates(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->duplicates, c.duplicates);
    EXPECT_EQ(to_compact(parsed->value), to_compact(*parse_json(c.text)));
  }
  const std::string malformed[] = {
      "",
      "{",
      "{} {}",
      R"({"a":1,})",
      "[1,2",
      "\"\xff\"",
      "1e999",
      "tru",
      std::string("[\0]", 3),
      std::string(max_json_depth + 1, '[') + std::string(max_json_depth + 1, ']')};
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_noting_duplicates(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), parse_json(text).error());
  }
  EXPECT_EQ(duplicates_below({"/0/a", "/01/b", "/1/c/d", "/1", "/10/e"}, "/1"),
            (DuplicateMembers{"/c/d"}));
}

}  // namespace
}  // namespace tevra
