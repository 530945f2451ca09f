// A glob over a project's path relative to the project folder, as the password file's lines and
// the run's --only and --exclude match it: "*" any characters, "/" included; "?" one character;
// "[...]" one character of a set (ranges "a-z", classes "[:digit:]", "!" or "^" first to negate,
// "]" first to include it); "\" takes the next character as it is. Characters are those of the
// path's UTF-8; a byte that is no part of valid UTF-8 is a character of its own. A "[" without
// its "]" stands for itself. Matching takes time proportional to the path times the pattern at
// most, whatever the pattern.
#pragma once

#include <memory>
#include <vector>

#include "Platform/Text.h"

class TKPJ5PathGlob {
 public:
  enum class TCase {
    Exact,          // as the password file matches
    AsFolderOrder,  // case ignored as the folder order ignores it (Platform/NameOrder.h)
  };

  TKPJ5PathGlob(const Text& pattern, TCase mode);
  TKPJ5PathGlob(const TKPJ5PathGlob&) = default;
  TKPJ5PathGlob(TKPJ5PathGlob&&) noexcept = default;
  TKPJ5PathGlob& operator=(const TKPJ5PathGlob&) = default;
  TKPJ5PathGlob& operator=(TKPJ5PathGlob&&) noexcept = default;
  ~TKPJ5PathGlob();

  // Whether the whole of `path` matches the whole pattern.
  bool Matches(const Text& path) const;
  const Text& Pattern() const { return FPattern; }

 private:
  struct TSet;
  struct TItem {
    enum class TKind : unsigned char { Char, Any, Star, Set } Kind;
    char32_t Char = 0;  // Char: the character (folded when case is ignored)
    int Set = -1;       // Set: its index in FSets
  };
  bool MatchesOne(const TItem& item, char32_t c) const;
  char32_t Fold(char32_t c) const;

  Text FPattern;
  TCase FMode;
  std::vector<TItem> FItems;
  std::vector<std::shared_ptr<const TSet>> FSets;
};
