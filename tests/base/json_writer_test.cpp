/*
 * Checks that the program's JSON output matches the JSON library's compact serialiser byte for
 * byte. It covers to_compact on whole library values, and the streaming JsonWriter for numbers,
 * strings and nested containers built from begin, key, value and end calls. library_text is the
 * reference that every comparison uses. The last test runs misuse sequences under run_guarded with
 * a FaultCapture, and checks that debug builds stop at the exact assertion for names out of order,
 * mismatched brackets, keys outside an object and taking unfinished output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/json_io.h"
#include "base/json_writer.h"
#include "support/fault_capture.h"

namespace tevra {
namespace {

// What the JSON library's own serialiser writes, which the program's writer must match.
std::string library_text(const Json& value) {
  // Indent -1 gives compact output, and ensure_ascii false keeps non-ASCII text as written. The
  // replace handler substitutes invalid UTF-8 instead of throwing, which the broken-byte cases
  // below rely on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(JsonIo, WritesCompactSortedUnescapedWithWholeFloats) {
  const Json value = Json::parse(R"({"b":70000.0,"a":"가","c":[1,2.5,null]})");
  // The keys come out sorted as a, b, c, the Korean text stays unescaped, and 70000.0 keeps its .0
  // the way the library writes whole floats.
  EXPECT_EQ(to_compact(value), R"({"a":"가","b":70000.0,"c":[1,2.5,null]})");
  // Each value goes through both writers. Together they cover an empty key, escapes inside a key,
  // negative zero, the largest uint64, cut, surrogate and overlong UTF-8 in values and keys,
  // control bytes and DEL, NaN, 2^63 and a binary value.
  const Json values[] = {
      Json::parse(R"({"":{},"k\"\n":[[],true,false,-0.0,1e300,18446744073709551615,-5]})"),
      Json("broken \xff utf-8 \xe2\x82 cut \xed\xa0\x80 surrogate \xc0\xaf overlong \x80"),
      Json({{"\xff key", "\xe2\x82"}, {"한 key", "\x01\x1f\x7f"}}),
      Json::array({nullptr, 0.1, std::numeric_limits<double>::quiet_NaN(), uint64_t{1} << 63}),
      Json::binary({1, 2}),
  };
  for (const auto& value : values) {
    // The library's text is the trace, so a mismatch shows what was expected.
    SCOPED_TRACE(library_text(value));
    EXPECT_EQ(to_compact(value), library_text(value));
  }
}

TEST(JsonWriter, WritesWhatTheJsonLibraryWrites) {
  // Pairs such as 1e15 and 1e16, and 1e-4 and 1.5e-5, probe where output changes between plain
  // digits and exponent form. The two values from the comment below show that the writer must
  // reproduce the library's digits, not merely some shortest round-tripping digits.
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
  // 7.3 is not a power of ten, so the 20 magnitudes from 1 up to about 2.5e16 land on uneven digit
  // patterns. Each magnitude adds four values.
  for (double magnitude = 1; magnitude < 1e17; magnitude *= 7.3) {
    edges.push_back(std::floor(magnitude));
    edges.push_back(-std::floor(magnitude));
    // The neighbouring doubles just below and just above the whole number. Past 2^53 these
    // neighbours are whole numbers themselves, 2 or 4 apart, so the sweep also crosses the
    // shortcut's 10^15 edge from both sides.
    edges.push_back(std::nextafter(std::floor(magnitude), 0.0));
    edges.push_back(std::nextafter(std::floor(magnitude), 1e300));
  }
  for (const double number : edges) {
    SCOPED_TRACE(number);
    JsonWriter out;
    out.value(number);
    EXPECT_EQ(out.take(), library_text(Json(number)));
  }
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
  out.key("a").begin_array();
  // This is spelled as -max - 1 because the literal 9223372036854775808 alone does not fit in
  // int64. The writer must still print every digit of it.
  out.value(int64_t{-9223372036854775807 - 1});
  out.null();
  out.begin_object();
  out.end_object();
  out.end_array();
  // An empty optional string is written as null.
  out.key("b").value(std::optional<std::string>{});
  out.end_object();
  EXPECT_EQ(out.take(), R"({"a":[-9223372036854775808,null,{}],"b":null})");
}

TEST(JsonWriter, LongTextMatchesTheJsonLibrary) {
  Json expected = Json::array();
  JsonWriter out;
  out.begin_array();
  // Strings of 0 to 39 quotes plus a newline give many escapes in a long output. i * 1.25
  // alternates between whole values (i = 4 gives 5.0) and fractions (i = 5 gives 6.25).
  for (int i = 0; i < 5000; ++i) {
    const std::string text =
        std::string(static_cast<size_t>(i % 40), '"') + "\n" + std::to_string(i);
    // The expected array is built through the library with keys n, s, v, which are already in
    // sorted order, so the writer's name-order check passes on every object.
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

TEST(JsonWriter, DebugBuildsCheckTheOrderOfNamesAndTheBrackets) {
  if (!debug_assertions) GTEST_SKIP() << "debug assertions are compiled out of this build";
  using Write = void (*)(JsonWriter&);
  struct Case {
    int line;
    Write write;
    std::string_view failed;  // the expression of the assertion; empty: none fails
  };
  // These strings are compared verbatim with the assertion expressions in json_writer.cpp, so
  // rewording an assertion there means updating them here.
  constexpr std::string_view in_order =
      "!object.named || std::string_view(object.last_name) < name";
  constexpr std::string_view closes_open = "!open_.empty() && open_.back().bracket == opening";
  constexpr std::string_view in_object = "!open_.empty() && open_.back().bracket == '{'";
  const Case cases[] = {
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_object();
         out.key("a").value(true);
         out.key("b").begin_object();
         out.key("a").null();  // each object has its own order
         out.end_object();
         out.escaped_key("\xc3\xa9").value(1.0);  // compared unsigned: past any ASCII name
         out.end_object();
         (void)out.take();
       },
       ""},
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_object();
         out.key("b").value(true);
         // b followed by a is descending, so the second key trips the ordering check.
         out.key("a").value(true);
       },
       in_order},
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_object();
         out.key("a").value(true);
         // An equal name fails as well because the check is a strict less-than, and escaped_key
         // goes through the same check as key.
         out.escaped_key("a").value(true);
       },
       in_order},
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_object();
         out.escaped_key("\xc3\xa9").value(true);
         // A name whose first byte is 0xC3 sorts after 'z' when bytes are compared unsigned, so
         // "z" written second is out of order.
         out.escaped_key("z").value(true);
       },
       in_order},
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_array();
         // Closing with '}' while '[' is open fails the bracket match. The next case closes with
         // nothing open.
         out.end_object();
       },
       closes_open},
      {__LINE__, [](JsonWriter& out) { out.end_array(); }, closes_open},
      {__LINE__,
       [](JsonWriter& out) {
         out.begin_array();
         // A key inside an array fails the in-object check, and so does a key at top level in the
         // next case.
         out.key("a");
       },
       in_object},
      {__LINE__, [](JsonWriter& out) { out.key("a"); }, in_object},
      {__LINE__,
       [](JsonWriter& out) {
         // take with an object still open fails the open_.empty() check, so unfinished output
         // cannot be taken.
         out.begin_object();
         (void)out.take();
       },
       "open_.empty()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FaultCapture faults;
    JsonWriter out;
    // completed is false when the body stopped on a failed assertion. A case that expects no
    // failure must also leave no reports.
    const bool completed = run_guarded([&] { c.write(out); });
    EXPECT_EQ(completed, c.failed.empty());
    if (c.failed.empty()) {
      EXPECT_TRUE(faults.reports().empty());
    } else {
      // Exactly one report is expected, so the first failed assertion must end the body before any
      // later call reports again.
      ASSERT_EQ(faults.reports().size(), 1u);
      EXPECT_TRUE(is_failed_assertion(faults.reports()[0], "json_writer.cpp", c.failed))
          << faults.reports()[0];
    }
  }
}

}  // namespace
}  // namespace tevra
