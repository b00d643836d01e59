#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tevra {
namespace {

using Flag = Result<bool, std::string>;

// What a Result holds, as text: "value <v>" or "error <e>".
std::string held(const Flag& result) {
  return result ? std::string("value ") + (*result ? "true" : "false") : "error " + result.error();
}

TEST(Result, CopiesAndMovesKeepWhatIsHeld) {
  // A bool is constructible from a Result through its explicit operator bool: a copy of an error
  // must not become a success holding false, nor a copy of a true one success by accident.
  struct Case {
    int line;
    Flag source;
    std::string held;
  };
  const Case cases[] = {
      {__LINE__, Flag(unexpected(std::string("gone"))), "error gone"},
      {__LINE__, Flag(false), "value false"},
      {__LINE__, Flag(true), "value true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Flag source = c.source;  // not const: the case that once picked the converting constructor
    Flag copied(source);
    EXPECT_EQ(held(copied), c.held);
    Flag assigned = Flag(true);
    assigned = source;
    EXPECT_EQ(held(assigned), c.held);
    Flag moved(std::move(source));
    EXPECT_EQ(held(moved), c.held);
  }
  // Only values convert; a Result of another type or an unwrapped error does not.
  static_assert(!std::is_constructible_v<Flag, Result<int, std::string>&>);
  static_assert(!std::is_constructible_v<Result<bool, int>, Flag&>);
  static_assert(std::is_constructible_v<Flag, bool>);
}

TEST(Result, ValueOrTakesTheFallbackOnlyForAnError) {
  const Result<std::string, int> value = std::string("kept");
  const Result<std::string, int> error = unexpected(7);
  EXPECT_EQ(value.value_or("fallback"), "kept");
  EXPECT_EQ(error.value_or("fallback"), "fallback");
  // From a temporary the value is moved out.
  using Owned = Result<std::unique_ptr<int>, int>;
  Owned owned = std::make_unique<int>(5);
  EXPECT_EQ(*std::move(owned).value_or(nullptr), 5);
  EXPECT_EQ(Owned(unexpected(1)).value_or(nullptr), nullptr);
}

Result<int, std::string> half(int number) {
  if (number % 2 != 0) return unexpected(std::to_string(number) + " is odd");
  return number / 2;
}

TEST(Result, AndThenChainsOnlyAfterAValue) {
  struct Case {
    int line;
    Result<int, std::string> start;
    std::string outcome;
  };
  const Case cases[] = {
      {__LINE__, 12, "value 3"},
      {__LINE__, 6, "error 3 is odd"},
      {__LINE__, unexpected(std::string("no number")), "error no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int calls = 0;
    const auto counted_half = [&calls](int number) {
      ++calls;
      return half(number);
    };
    const auto text = [](const Result<int, std::string>& r) {
      return r ? "value " + std::to_string(*r) : "error " + r.error();
    };
    EXPECT_EQ(text(c.start.and_then(counted_half).and_then(counted_half)), c.outcome);
    auto copy = c.start;
    EXPECT_EQ(text(std::move(copy).and_then(half).and_then(half)), c.outcome);
    EXPECT_EQ(calls, c.start ? 2 : 0);
  }
  // A step that ends in nothing.
  std::vector<int> seen;
  const auto keep = [&seen](int number) -> Result<void, std::string> {
    seen.push_back(number);
    return {};
  };
  EXPECT_TRUE(half(8).and_then(keep));
  EXPECT_EQ(half(3).and_then(keep).error(), "3 is odd");
  EXPECT_EQ(seen, std::vector<int>{4});
}

TEST(Result, TransformMapsTheValueAndTransformErrorTheError) {
  const Result<int, std::string> four = 4;
  const Result<int, std::string> failed = unexpected(std::string("failed"));
  const auto twice_text = [](int n) { return std::to_string(2 * n); };
  const auto wrapped = [](const std::string& e) { return "<" + e + ">"; };

  const Result<std::string, std::string> eight = four.transform(twice_text);
  EXPECT_EQ(*eight, "8");
  EXPECT_EQ(failed.transform(twice_text).error(), "failed");
  EXPECT_EQ(*four.transform_error(wrapped), 4);
  EXPECT_EQ(failed.transform_error(wrapped).error(), "<failed>");
  // A different error type.
  const Result<int, size_t> sized =
      failed.transform_error([](const std::string& e) { return e.size(); });
  EXPECT_EQ(sized.error(), 6u);

  // Move-only values move through.
  Result<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(3);
  auto doubled = std::move(owned).transform([](std::unique_ptr<int> p) {
    *p *= 2;
    return p;
  });
  EXPECT_EQ(**doubled, 6);

  // A function without a value gives a Result without one.
  int called = 0;
  const Result<void, std::string> done = four.transform([&called](int) { ++called; });
  EXPECT_TRUE(done);
  EXPECT_EQ(failed.transform([&called](int) { ++called; }).error(), "failed");
  EXPECT_EQ(called, 1);
}

TEST(Result, WithoutAValueChainsAndMapsToo) {
  using Done = Result<void, std::string>;
  const Done ok;
  const Done failed = unexpected(std::string("failed"));
  EXPECT_EQ(*ok.transform([] { return 5; }), 5);
  EXPECT_EQ(failed.transform([] { return 5; }).error(), "failed");
  EXPECT_EQ(*ok.and_then([]() -> Result<int, std::string> { return 6; }), 6);
  EXPECT_EQ(failed.and_then([]() -> Result<int, std::string> { return 6; }).error(), "failed");
  EXPECT_TRUE(ok.transform_error([](const std::string& e) { return e.size(); }));
  EXPECT_EQ(Done(failed).transform_error([](std::string e) { return e.size(); }).error(), 6u);
}

}  // namespace
}  // namespace tevra
