// Choosing what a run runs: the path glob against the C library's fnmatch (ASCII, both cases)
// and beyond it (characters of UTF-8, case as the folder order ignores it, patterns fnmatch
// takes exponential time on).
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "Tools/UpdateTest/Run/KPJ5PathGlob.h"

namespace {

using TCase = TKPJ5PathGlob::TCase;

TEST(PathGlob, MatchesAsFnmatchOnAsciiPaths) {
  struct TCaseRow {
    const char* Pattern;
    const char* Path;
  };
  // Every row against fnmatch without flags ("*" crosses "/", "\" escapes) and with
  // FNM_CASEFOLD, which ASCII case folding agrees with.
  const TCaseRow rows[] = {
      {"*", ""},
      {"*", "a/b/c.KPJ5"},
      {"*.KPJ5", "a/b/c.KPJ5"},
      {"*.KPJ5", "a/b/c.kpj5"},
      {"*.KPJ5", "a/b/c.KPJ5x"},
      {"a/*", "a/b/c"},
      {"a/*/c", "a/b/x/c"},
      {"a?c", "abc"},
      {"a?c", "a/c"},
      {"a?c", "ac"},
      {"[ab]*", "b.KPJ5"},
      {"[!ab]*", "b.KPJ5"},
      {"[^ab]*", "c.KPJ5"},
      {"[a-c]x", "Bx"},
      {"[A-C]x", "bx"},
      {"[]]", "]"},
      {"[!]]", "]"},
      {"[a-]", "-"},
      {"[z-a]", "m"},
      {"[[:digit:]][[:upper:]]", "1A"},
      {"[[:digit:]][[:upper:]]", "1B"},
      {"[[:alpha:][:punct:]]", "_"},
      {"[[:space:]]", "\t"},
      {"\\*", "*"},
      {"\\*", "a"},
      {"[\\]]", "]"},
      {"[\\!a]", "!"},
      {"a[", "a["},
      {"a[b", "a[b"},
      {"***a", "xa"},
      {"*a*b*c*", "xaybzc"},
      {"*a*b*c*", "xaybz"},
      {"d1/*/0?-*.KPJ5", "d1/单位工程/01-住宅楼.KPJ5"},
      {"d1/*/0?-*.KPJ5", "d2/单位工程/01-住宅楼.KPJ5"},
  };
  for (const TCaseRow& row : rows) {
    const bool exact = ::fnmatch(row.Pattern, row.Path, 0) == 0;
    const bool folded = ::fnmatch(row.Pattern, row.Path, FNM_CASEFOLD) == 0;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::Exact).Matches(row.Path), exact)
        << row.Pattern << " " << row.Path;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::AsFolderOrder).Matches(row.Path), folded)
        << row.Pattern << " " << row.Path << " (case ignored)";
  }
}

TEST(PathGlob, TakesCharactersOfUtf8AndIgnoresCaseAsTheFolderOrder) {
  struct TCaseRow {
    const char* Pattern;
    const char* Path;
    bool Exact;
    bool Folded;
  };
  const TCaseRow rows[] = {
      // "?" is one character, whatever its bytes; so is a byte of no valid UTF-8.
      {"??.KPJ5", "工程.KPJ5", true, true},
      {"?.KPJ5", "\xff.KPJ5", true, true},
      {"??.KPJ5", "\xe5\xb7.KPJ5", true, true},
      {"?", "😀", true, true},
      {"[工程]x", "程x", true, true},
      {"[一-龥]", "程", true, true},
      // Case as NTFS's upcase table has it, beyond ASCII too, ranges and sets included.
      {"straße/ÄRGER*", "STRAßE/ärger.KPJ5", false, true},
      {"σ", "Σ", false, true},
      {"[α-ω]", "Λ", false, true},
      {"[!α-ω]", "Λ", true, false},
      // Classes too (fnmatch's FNM_CASEFOLD leaves "[:upper:]" to the upper case).
      {"[[:lower:]]", "A", false, true},
      {"[[:upper:]]", "a", false, true},
      // What the table leaves apart stays apart: "ß" is not "SS".
      {"STRASSE", "straße", false, false},
  };
  for (const TCaseRow& row : rows) {
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::Exact).Matches(row.Path), row.Exact)
        << row.Pattern << " " << row.Path;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::AsFolderOrder).Matches(row.Path), row.Folded)
        << row.Pattern << " " << row.Path << " (case ignored)";
  }
}

TEST(PathGlob, StarsAgainstALongPathTakeNoExponentialTime) {
  // fnmatch backtracks into every star; one pass per star here. (No timing: a slow matcher
  // would not end within the test's time at all.)
  Text pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  const Text path(4000, 'a');
  EXPECT_FALSE(TKPJ5PathGlob(pattern, TCase::Exact).Matches(path));
  EXPECT_TRUE(TKPJ5PathGlob(pattern, TCase::Exact).Matches(path + "b"));
}

}  // namespace
