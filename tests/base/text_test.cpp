/*
 * Checks the text helpers: trimming of Unicode white space, UTF-8 validation and lossy repair, and
 * cutting a quote to a byte limit without splitting a character.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(Text, TrimUnicodeRemovesEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    int line;
    std::string_view in, out;
  };
  // Non-ASCII white space such as U+3000, U+00A0, U+2028, U+205F and U+0085 must be trimmed, while
  // trimming stops at invalid bytes.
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
  EXPECT_FALSE(is_valid_utf8("\xc3\x28"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_EQ(utf8_lossy("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\uFFFD");  // one replacement for a cut sequence
  EXPECT_EQ(utf8_lossy("\xe2\x82"
                       "a"),
            "\uFFFD"
            "a");
}

TEST(Text, CutQuoteKeepsWholeCharactersWithinTheLimit) {
  struct Case {
    int line;
    std::string text;
    size_t limit;
    std::string cut;
  };
  // The limit counts bytes. Each Hangul syllable here is three bytes, so limits 8 and 6 both keep
  // two syllables. A four-byte emoji over a limit of 3 or 4 is dropped whole, and the last case
  // requires max_quoted_bytes to be 200.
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
