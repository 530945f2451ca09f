// Numbers of the comparison reports: rounding of totals and their general text form.
#pragma once

#include "Platform/Text.h"

// Rounds `value` to `digits` decimals, halves away from zero (a negative count rounds to tens,
// hundreds, ...; `delta` is used only for more than 8 digits). A value stored just below a half
// (2.675) counts as the half.
// NaN, infinities and values too large to carry decimals come back unchanged.
double RoundTo(int digits, double value, double delta);

// The general number format of the reports: at most 15 significant digits, no thousands
// separators, trailing zeros and a trailing point dropped, "-" for negatives; scientific form
// ("1.5E-6", "1E15") below 0.00001 or beyond 15 integer digits. NaN gives "NAN", infinities
// "INF" and "-INF".
Text FloatToStr(double value);
