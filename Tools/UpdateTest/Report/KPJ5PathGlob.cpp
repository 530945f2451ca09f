// The path glob: the pattern compiled into items once, then matched a character at a time.
#include "Tools/UpdateTest/Report/KPJ5PathGlob.h"

#include <bitset>
#include <string_view>

#include "Platform/NameOrder.h"

namespace {

// The characters of a text: its UTF-16 units (NameUnits, which gives every stray byte a unit of
// its own) with each surrogate pair joined into its code point.
std::u32string Characters(const Text& text) {
  const std::u16string units = NameUnits(text);
  std::u32string characters;
  characters.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      characters.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      characters.push_back(unit);
    }
  }
  return characters;
}

// The classes of "[:name:]", over ASCII as the C locale has them.
enum class TClass : unsigned char {
  Alnum,
  Alpha,
  Blank,
  Cntrl,
  Digit,
  Graph,
  Lower,
  Print,
  Punct,
  Space,
  Upper,
  XDigit,
  None
};

TClass ClassNamed(std::u32string_view name) {
  static constexpr std::pair<std::u32string_view, TClass> kNames[] = {
      {U"alnum", TClass::Alnum}, {U"alpha", TClass::Alpha}, {U"blank", TClass::Blank},
      {U"cntrl", TClass::Cntrl}, {U"digit", TClass::Digit}, {U"graph", TClass::Graph},
      {U"lower", TClass::Lower}, {U"print", TClass::Print}, {U"punct", TClass::Punct},
      {U"space", TClass::Space}, {U"upper", TClass::Upper}, {U"xdigit", TClass::XDigit},
  };
  for (const auto& [text, kind] : kNames) {
    if (text == name) return kind;
  }
  return TClass::None;  // a class no character is of
}

bool InClass(TClass kind, char32_t c) {
  if (c >= 0x80) return false;
  const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  switch (kind) {
    case TClass::Alnum:
      return lower || upper || digit;
    case TClass::Alpha:
      return lower || upper;
    case TClass::Blank:
      return c == ' ' || c == '\t';
    case TClass::Cntrl:
      return c < 0x20 || c == 0x7F;
    case TClass::Digit:
      return digit;
    case TClass::Graph:
      return graph;
    case TClass::Lower:
      return lower;
    case TClass::Print:
      return graph || c == ' ';
    case TClass::Punct:
      return graph && !(lower || upper || digit);
    case TClass::Space:
      return c == ' ' || (c >= '\t' && c <= '\r');
    case TClass::Upper:
      return upper;
    case TClass::XDigit:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case TClass::None:
      return false;
  }
  return false;
}

}  // namespace

struct TKPJ5PathGlob::TSet {
  bool Negated = false;
  std::vector<std::pair<char32_t, char32_t>> Ranges;  // inclusive; a single character is lo == hi
  std::vector<TClass> Classes;
  // With case ignored: the folded characters of the basic plane the set holds, so that a range
  // holds every case of its characters and a character is looked up once.
  std::unique_ptr<std::bitset<0x10000>> Folded;

  bool Holds(char32_t c) const {
    for (const auto& [lo, hi] : Ranges) {
      if (c >= lo && c <= hi) return true;
    }
    for (const TClass kind : Classes) {
      if (InClass(kind, c)) return true;
    }
    return false;
  }
};

TKPJ5PathGlob::TKPJ5PathGlob(const Text& pattern, TCase mode) : FPattern(pattern), FMode(mode) {
  const std::u32string p = Characters(pattern);
  const size_t n = p.size();
  // The set of "[" at `start`, its items up to the "]" that closes it; false when none does.
  const auto readSet = [&](size_t start, size_t& next, TSet& set) {
    size_t i = start + 1;
    if (i < n && (p[i] == '!' || p[i] == '^')) set.Negated = true, ++i;
    for (bool first = true;; first = false) {
      if (i >= n) return false;
      if (p[i] == ']' && !first) break;
      if (p[i] == '[' && i + 1 < n && p[i + 1] == ':') {
        const size_t close = std::u32string_view(p).find(U":]", i + 2);
        if (close != std::u32string::npos) {
          set.Classes.push_back(ClassNamed(std::u32string_view(p).substr(i + 2, close - i - 2)));
          i = close + 2;
          continue;
        }
      }
      const auto take = [&] {
        if (p[i] == '\\' && i + 1 < n) ++i;
        return p[i++];
      };
      const char32_t lo = take();
      char32_t hi = lo;
      if (i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
        ++i;
        hi = take();
      }
      set.Ranges.emplace_back(lo, hi);
    }
    next = i + 1;
    return true;
  };
  for (size_t i = 0; i < n;) {
    TItem item{TItem::TKind::Char};
    if (p[i] == '*') {
      item.Kind = TItem::TKind::Star;
      ++i;
      // Stars in a row are one star.
      if (!FItems.empty() && FItems.back().Kind == TItem::TKind::Star) continue;
    } else if (p[i] == '?') {
      item.Kind = TItem::TKind::Any;
      ++i;
    } else if (TSet set; p[i] == '[' && readSet(i, i, set)) {
      if (FMode == TCase::AsFolderOrder) {
        set.Folded = std::make_unique<std::bitset<0x10000>>();
        for (const auto& [lo, hi] : set.Ranges) {
          for (char32_t c = lo; c <= hi && c < 0x10000; ++c)
            set.Folded->set(UpCaseUnit(static_cast<char16_t>(c)));
        }
        for (char32_t c = 0; c < 0x80; ++c) {
          if (set.Holds(c)) set.Folded->set(UpCaseUnit(static_cast<char16_t>(c)));
        }
      }
      item.Kind = TItem::TKind::Set;
      item.Set = static_cast<int>(FSets.size());
      FSets.push_back(std::make_shared<const TSet>(std::move(set)));
    } else {
      if (p[i] == '\\' && i + 1 < n) ++i;
      item.Char = Fold(p[i++]);
    }
    FItems.push_back(item);
  }
}

TKPJ5PathGlob::~TKPJ5PathGlob() = default;

char32_t TKPJ5PathGlob::Fold(char32_t c) const {
  if (FMode == TCase::Exact || c >= 0x10000) return c;
  return UpCaseUnit(static_cast<char16_t>(c));
}

bool TKPJ5PathGlob::MatchesOne(const TItem& item, char32_t c) const {
  switch (item.Kind) {
    case TItem::TKind::Char:
      return item.Char == Fold(c);
    case TItem::TKind::Any:
      return true;
    case TItem::TKind::Set: {
      const TSet& set = *FSets[static_cast<size_t>(item.Set)];
      const bool held = set.Folded && c < 0x10000 ? set.Folded->test(Fold(c)) : set.Holds(c);
      return held != set.Negated;
    }
    case TItem::TKind::Star:
      break;
  }
  return false;
}

bool TKPJ5PathGlob::Matches(const Text& path) const {
  const std::u32string text = Characters(path);
  // Every item but a star takes one character, and a star any number, "/" included: on a
  // mismatch only the last star need take one more (what an earlier star took, a later one
  // can take as well).
  size_t p = 0, t = 0;
  size_t star = std::u32string::npos, resume = 0;
  while (t < text.size()) {
    if (p < FItems.size() && FItems[p].Kind == TItem::TKind::Star) {
      star = p++;
      resume = t;
    } else if (p < FItems.size() && MatchesOne(FItems[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < FItems.size() && FItems[p].Kind == TItem::TKind::Star) ++p;
  return p == FItems.size();
}
