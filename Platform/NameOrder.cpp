// NTFS name order: UTF-8 decoding, the upcase table and the comparison.
#include "Platform/NameOrder.h"

#include <algorithm>
#include <array>

namespace {
// Every Stride-th unit from First to Last, both included, maps to itself plus Delta. A run of 0x61
// to 0x7A with stride 1 and delta -32 would take 0x61 to 0x41. Stride must not be 0, or filling
// the table would never end.
struct TUpCaseRun {
  char16_t First, Last;
  int Stride, Delta;
};

constexpr TUpCaseRun kUpCaseRuns[] = {
#include "Platform/UpCaseTable.inc"
};

// The full table of the basic plane, built once from the runs. In static storage, not on the
// heap: a library holding this unit may be unloaded, and its table must go with it.
const std::array<char16_t, 0x10000>& UpCaseTable() {
  static const std::array<char16_t, 0x10000> table = [] {
    std::array<char16_t, 0x10000> result{};
    // Units without a run map to themselves. The counter is wider than char16_t, which would wrap
    // before reaching 0x10000.
    for (unsigned c = 0; c < 0x10000; ++c) result[c] = static_cast<char16_t>(c);
    for (const TUpCaseRun& run : kUpCaseRuns) {
      for (unsigned c = run.First; c <= run.Last; c += static_cast<unsigned>(run.Stride)) {
        result[c] = static_cast<char16_t>(static_cast<int>(c) + run.Delta);
      }
    }
    return result;
  }();
  return table;
}

void AppendCodePoint(std::u16string& units, char32_t c) {
  if (c < 0x10000) {
    units.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
    c -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The length of the valid UTF-8 sequence at `i` and its code point, or 0 when there is none.
size_t DecodeAt(const Text& s, size_t i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  size_t length = 0;
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms, and leads above F4 only values past U+10FFFF. The
  // bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80, and encoded surrogates. `c` may already have been
  // changed, so callers must go by the returned length.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}
}  // namespace

char16_t UpCaseUnit(char16_t unit) { return UpCaseTable()[unit]; }

std::u16string NameUnits(const Text& name) {
  std::u16string units;
  units.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    char32_t c = 0;
    const size_t length = DecodeAt(name, i, c);
    if (length == 0) {
      // An invalid byte becomes a lone low surrogate, 0xFF giving DCFF, which no valid sequence
      // produces. Only one byte is skipped, so decoding resumes at the next.
      units.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(name[i])));
      ++i;
    } else {
      AppendCodePoint(units, c);
      i += length;
    }
  }
  return units;
}

namespace {
// Compares upcased 16-bit units, not code points; when one name is the start of the other, the
// shorter comes first.
std::strong_ordering CompareUnits(const std::u16string& a, const std::u16string& b) {
  const auto& table = UpCaseTable();
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = table[a[i]];
    const char16_t y = table[b[i]];
    if (x != y) return x <=> y;
  }
  return a.size() <=> b.size();
}
}  // namespace

std::strong_ordering CompareNamesAsNtfs(const Text& a, const Text& b) {
  const std::strong_ordering order = CompareUnits(NameUnits(a), NameUnits(b));
  if (order != std::strong_ordering::equal) return order;
  // Names that differ only in case are ordered by their bytes, so only identical names compare
  // equal.
  return a.compare(b) <=> 0;
}

void SortNamesAsNtfs(std::vector<Text>& names) {
  struct TKeyed {
    std::u16string Units;
    // Points into `names`, which must not be reordered or resized until the names are moved out.
    Text* Name;
  };
  // "." and ".." first; the others by their code units, each decoded once.
  const auto dots = std::stable_partition(names.begin(), names.end(),
                                          [](const Text& name) { return name == "." || name == ".."; });
  std::sort(names.begin(), dots);
  std::vector<TKeyed> keyed;
  keyed.reserve(static_cast<size_t>(names.end() - dots));
  for (auto it = dots; it != names.end(); ++it) keyed.push_back({NameUnits(*it), &*it});
  std::sort(keyed.begin(), keyed.end(), [](const TKeyed& x, const TKeyed& y) {
    const std::strong_ordering order = CompareUnits(x.Units, y.Units);
    if (order != std::strong_ordering::equal) return order < 0;
    // The same tie-break as in CompareNamesAsNtfs; the two must stay in step.
    return *x.Name < *y.Name;
  });
  std::vector<Text> sorted;
  sorted.reserve(names.size());
  for (auto it = names.begin(); it != dots; ++it) sorted.push_back(std::move(*it));
  // Names are moved only after sorting, because the comparison still reads them through the
  // pointers.
  for (TKeyed& entry : keyed) sorted.push_back(std::move(*entry.Name));
  names = std::move(sorted);
}
