/*
 * Checks Unicode trimming, UTF-8 validation and lossy decoding, the compact JSON reader and
 * writer, and the cut of long quotes against fixed expectations. For JSON output, the library's
 * own serialiser, called through library_text, is the reference: to_compact and the streaming
 * JsonWriter must reproduce its text byte for byte, including for invalid UTF-8, NaN and extreme
 * numbers. The parser tests pin its refusals: trailing text, empty input, nesting past
 * max_json_depth and raw NUL bytes, each with its exact error text.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include "core/json_io.h"
#include "core/json_writer.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tevra {
namespace {

// Every Unicode white space counts, including no-break, ideographic, line separator and NEL, but
// only at the ends: the inner space of "x y" stays, and all-space input becomes empty.
TEST(Text, TrimUnicodeRemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    int line;
    std::string_view in, out;
  };
  const Case cases[] = {
      {__LINE__, "  abc \t\r\n", "abc"},
      {__LINE__, "\u3000가나\u00a0", "가나"},
      {__LINE__, "\u2028\u205f x y \u0085", "x y"},
      {__LINE__, " \xff ", "\xff"},  // invalid bytes are kept, not trimmed
      {__LINE__, "    ", ""},
      {__LINE__, "\u200b", "\u200b"},  // zero width space is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(trim_unicode(c.in), c.out);
  }
}

TEST(Text, Utf8ValidationAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("한글 ok"));
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the text is refused.
  EXPECT_FALSE(is_valid_utf8("\xc3\x28"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_EQ(utf8_lossy("a\xffz"), "a\uFFFDz");
  // A sequence cut short yields one U+FFFD, and the byte after it is kept as itself rather than
  // swallowed, as the next check shows.
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\uFFFD");  // one replacement for a cut sequence
  EXPECT_EQ(utf8_lossy("\xe2\x82"
                       "a"),
            "\uFFFD"
            "a");
}

// What the JSON library's own serialiser writes, which the program's writer must match.
std::string library_text(const Json& value) {
  // Indent -1 gives compact output, ensure_ascii false keeps non-ASCII bytes raw, and the replace
  // handler turns invalid UTF-8 into U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonIo, WritesCompactSortedUnescapedWithWholeFloats) {
  const Json value = Json::parse(R"({"b":70000.0,"a":"가","c":[1,2.5,null]})");
  // Keys come out sorted and a whole double keeps its ".0", so 70000.0 is not written as 70000.
  EXPECT_EQ(to_compact(value), R"({"a":"가","b":70000.0,"c":[1,2.5,null]})");
  // These cover an empty key, escaped key characters, -0.0, 1e300, the largest uint64, broken
  // UTF-8 in values and keys, control bytes, NaN and binary data.
  const Json values[] = {
      Json::parse(R"({"":{},"k\"\n":[[],true,false,-0.0,1e300,18446744073709551615,-5]})"),
      Json("broken \xff utf-8 \xe2\x82 cut \xed\xa0\x80 surrogate \xc0\xaf overlong \x80"),
      Json({{"\xff key", "\xe2\x82"}, {"한 key", "\x01\x1f\x7f"}}),
      Json::array({nullptr, 0.1, std::numeric_limits<double>::quiet_NaN(), uint64_t{1} << 63}),
      Json::binary({1, 2}),
  };
  for (const auto& value : values) {
    SCOPED_TRACE(library_text(value));
    EXPECT_EQ(to_compact(value), library_text(value));
  }
}

TEST(JsonIo, RefusesTrailingTextAndNestingBeyondTheLimit) {
  EXPECT_FALSE(parse_json("{} {}"));
  EXPECT_FALSE(parse_json(""));
  // One level past max_json_depth is refused with the message below, while exactly max_json_depth
  // levels still parse.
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

TEST(Text, CutQuoteKeepsWholeCharactersWithinTheLimit) {
  struct Case {
    int line;
    std::string text;
    size_t limit;
    std::string cut;
  };
  // The limit counts bytes, and a character that would cross it is dropped whole: "가나다" is 9
  // bytes, so limits 8 and 6 both keep the first two characters (6 bytes). The marker is added
  // beyond the limit, and the last case shows that max_quoted_bytes keeps 200 ASCII bytes.
  const Case cases[] = {
      {__LINE__, "abc", 3, "abc"},
      {__LINE__, "abcd", 3, "abc…(잘림)"},
      {__LINE__, "가나다", 9, "가나다"},
      {__LINE__, "가나다", 8, "가나…(잘림)"},
      {__LINE__, "가나다", 6, "가나…(잘림)"},
      {__LINE__, "a😀", 4, "a…(잘림)"},
      {__LINE__, "😀", 3, "…(잘림)"},
      {__LINE__, "", 0, ""},
      {__LINE__, std::string(201, 'x'), max_quoted_bytes, std::string(200, 'x') + "…(잘림)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cut_quote(c.text, c.limit), c.cut);
  }
}

}  // namespace
}  // namespace tevra

namespace tevra {
namespace {

TEST(JsonWriter, WritesWhatTheJsonLibraryWrites) {
  const double numbers[] = {
      0.0, -0.0, 70000.0, 0.1, 1e16, 1e15, 1.5e-5, 1e-4, -3.25, 123456789.125, 1e300, 5e-324,
      // Shortest digits are 1.2381497353139132e+15 and 5.4046168572124136e-195;
      // the library writes ...133e+15 and ...135e-195.
      1.2381497353139132e+15, 5.4046168572124135e-195, std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity()};
  for (const double number : numbers) {
    SCOPED_TRACE(number);
    JsonWriter out;
    out.value(number);
    EXPECT_EQ(out.take(), library_text(Json(number)));
  }
  // Whole numbers take a shortcut below 10^15: both sides of that edge, and a sweep of
  // magnitudes with fractions just off whole.
  std::vector<double> edges = {999999999999999.0,  -999999999999999.0, 1e15 - 0.5, 1e15 + 2,
                               9007199254740992.0, 123456789012345.0,  0.5,        -1.0};
  // The magnitude grows by a factor of 7.3 from 1 up to 1e17. For each step the test adds the
  // whole number, its negative, and the neighbouring doubles toward zero and upward, so values
  // just off whole are checked on both sides of the shortcut.
  for (double magnitude = 1; magnitude < 1e17; magnitude *= 7.3) {
    edges.push_back(std::floor(magnitude));
    edges.push_back(-std::floor(magnitude));
    edges.push_back(std::nextafter(std::floor(magnitude), 0.0));
    edges.push_back(std::nextafter(std::floor(magnitude), 1e300));
  }
  for (const double number : edges) {
    SCOPED_TRACE(number);
    JsonWriter out;
    out.value(number);
    EXPECT_EQ(out.take(), library_text(Json(number)));
  }
  // Control bytes, DEL, quotes and backslashes must be escaped as the library does; "</script>"
  // checks that the slash is left alone; the invalid bytes must turn into the same U+FFFD
  // replacements.
  const std::string texts[] = {
      "",          "plain",         "quote \" back \\ slash", "\b\f\n\r\t\x01\x1f\x7f", "한글 ✅ 😀",
      "</script>", "bad \xff byte", "cut \xe2\x82",           "\n then bad \x80"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    JsonWriter out;
    out.value(text);
    EXPECT_EQ(out.take(), library_text(Json(text)));
  }
  JsonWriter out;
  out.begin_object();
  // key() returns the writer, so the following value or begin call chains onto it.
  out.key("a").begin_array();
  out.value(int64_t{-9223372036854775807 - 1});
  out.null();
  out.begin_object();
  out.end_object();
  out.end_array();
  // An empty optional is written as null.
  out.key("b").value(std::optional<std::string>{});
  out.end_object();
  EXPECT_EQ(out.take(), R"({"a":[-9223372036854775808,null,{}],"b":null})");
}

TEST(JsonWriter, LongTextMatchesTheJsonLibrary) {
  Json expected = Json::array();
  JsonWriter out;
  out.begin_array();
  for (int i = 0; i < 5000; ++i) {
    // i % 40 gives strings of 0 to 39 quotes, each followed by a newline and the index. This makes
    // the escaped output long and uneven across 5000 objects.
    const std::string text =
        std::string(static_cast<size_t>(i % 40), '"') + "\n" + std::to_string(i);
    expected.push_back({{"n", i * 1.25}, {"s", text}, {"v", Json::array({i, nullptr})}});
    out.begin_object();
    out.key("n").value(i * 1.25);
    out.key("s").value(text);
    out.key("v").begin_array();
    out.value(int64_t{i});
    out.null();
    out.end_array();
    out.end_object();
  }
  out.end_array();
  EXPECT_EQ(out.take(), library_text(expected));
}

}  // namespace
}  // namespace tevra
