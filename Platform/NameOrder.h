// The order in which an NTFS volume lists a folder: names compared as UTF-16 code units after
// upper-casing each unit by its upcase table (Unicode simple case mapping), so that a folder
// is listed alike on every machine.
#pragma once

#include <compare>
#include <vector>

#include "Platform/Text.h"

// The upper case of a UTF-16 code unit (Unicode simple mapping within the basic plane).
char16_t UpCaseUnit(char16_t unit);

// The UTF-16 code units of a UTF-8 name. A byte that is not part of valid UTF-8 (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate) becomes the lone
// surrogate 0xDC00 + byte, so that every byte string has one deterministic place in the order.
std::u16string NameUnits(const Text& name);

// Compares the upper-cased code units of two names ordinally; names equal so (two cases of one
// name, which one NTFS folder cannot hold) are ordered by their bytes, so the order is total.
std::strong_ordering CompareNamesAsNtfs(const Text& a, const Text& b);

// Sorts a folder's names as CompareNamesAsNtfs, with "." and ".." first, as NTFS lists them.
void SortNamesAsNtfs(std::vector<Text>& names);
