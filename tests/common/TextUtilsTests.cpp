// Text helpers: the case rule of IndexOfText and the anchoring of RegexMatch.
#include <gtest/gtest.h>

#include <vector>

#include "Shared/TarvoTextUtils.h"

namespace {

// The lowest matching index wins, even over an exact spelling further on: ".kpj5" gives 1, not 2.
// Nothing is trimmed, so a trailing space prevents a match, and an empty text matches only an
// empty row.
TEST(IndexOfText, FirstRowEqualIgnoringAsciiCase) {
  const std::vector<Text> extensions = {".DWR3", ".KPJ5", ".kpj5", ".WNX2"};
  EXPECT_EQ(IndexOfText(".kpj5", extensions), 1);
  EXPECT_EQ(IndexOfText(".Wnx2", extensions), 3);
  EXPECT_EQ(IndexOfText(".KPJ5 ", extensions), -1);
  EXPECT_EQ(IndexOfText("KPJ5", extensions), -1);
  EXPECT_EQ(IndexOfText("", extensions), -1);
  EXPECT_EQ(IndexOfText("", std::vector<Text>{"", "x"}), 0);
  EXPECT_EQ(IndexOfText("x", std::vector<Text>{}), -1);
  // The two rows are the capital and small form of one accented letter. Case folding would return
  // 0; comparing the bytes gives 1.
  EXPECT_EQ(IndexOfText("\xC3\xA9", {"\xC3\x89", "\xC3\xA9"}), 1) << "non-ASCII bytes compare exactly";
  EXPECT_EQ(IndexOfText("工程", {"工程"}), 0);
}

// Units are recognised by the whole name, so the anchors must refer to the whole subject and not
// to a line in it.
TEST(RegexMatch, ProjectUnitNames) {
  const char* const pattern = "^KPJ_\\d+$";
  for (const Text subject : {"KPJ_0", "KPJ_15", "KPJ_0123456789"}) {
    EXPECT_TRUE(RegexMatch(pattern, subject)) << subject;
  }
  // In many regex dialects the dollar sign also matches before a final newline, which would let
  // "KPJ_3\n" through. The bytes D9 A3 are an Arabic-Indic digit, so \d must accept ASCII digits
  // only.
  for (const Text subject : {"KPJ_", "kpj_3", "KPJ_3a", "xKPJ_3", "KPJ_3\nx", "x\nKPJ_3", "KPJ_3\n",
                             "KPJ_3\r\n", "KPJ_ 3", "KPJ_\xD9\xA3", ""}) {
    EXPECT_FALSE(RegexMatch(pattern, subject)) << subject;
  }
}

// Without anchors a match may start anywhere, and an empty pattern matches at once. The dollar
// sign means the end of the subject, not of a line: in "a\nb" it follows b but not a.
TEST(RegexMatch, SearchesAnywhereAndIsCaseSensitive) {
  EXPECT_TRUE(RegexMatch("KPJ", "xxKPJxx"));
  EXPECT_FALSE(RegexMatch("KPJ", "xxkpjxx"));
  EXPECT_TRUE(RegexMatch("", "anything"));
  EXPECT_TRUE(RegexMatch("b$", "a\nb"));
  EXPECT_FALSE(RegexMatch("a$", "a\nb"));
}

// The message has to carry the pattern, since that is what identifies the faulty call.
TEST(RegexMatch, BadPatternIsAClearError) {
  try {
    RegexMatch("KPJ_(\\d+", "KPJ_1");
    ADD_FAILURE();
  } catch (const ERegexError& error) {
    EXPECT_NE(error.Message().find("KPJ_(\\d+"), Text::npos) << error.Message();
    EXPECT_EQ(error.Kind(), TErrorKind::Bug) << "the patterns are the code's own";
  }
}

TEST(RegexMatch, EachCallUsesItsOwnPattern) {
  // The last compiled pattern is kept; a call with another one, or with a bad one, compiles anew.
  const struct {
    const char* pattern;
    const char* subject;
    bool match;
  } calls[] = {{"^KPJ_\\d+$", "KPJ_1", true}, {"^a", "KPJ_1", false}, {"^a", "ab", true},
               {"^KPJ_\\d+$", "ab", false},   {"^KPJ_\\d+$", "KPJ_2", true}};
  // The order of the calls matters: "^a" comes twice in a row, so the second may reuse the kept
  // pattern, while the other changes must replace it.
  for (const auto& call : calls) EXPECT_EQ(RegexMatch(call.pattern, call.subject), call.match) << call.pattern;
  EXPECT_THROW(RegexMatch("(", "x"), ERegexError);
  // The second call must fail like the first, so a failed compilation may not be remembered as a
  // usable pattern. The good pattern then has to work again.
  EXPECT_THROW(RegexMatch("(", "x"), ERegexError);
  EXPECT_TRUE(RegexMatch("^KPJ_\\d+$", "KPJ_3"));
}

}  // namespace
