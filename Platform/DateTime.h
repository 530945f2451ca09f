// Local date and time as a day count since 1899-12-30 (the fraction is the time of day),
// and the MS-DOS date and time of archive entries.
#pragma once

#include <cstdint>
#include <ctime>

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// The current local time, from the current platform instance's clock.
TDateTime Now();
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

// Local time of the system clock value, and back (mktime: the local time zone decides).
TDateTime UnixToDateTime(std::time_t value);
std::time_t DateTimeToUnix(TDateTime value);

// MS-DOS form: date in the high 16 bits (day, month, year - 1980), time in the low 16 bits
// (seconds / 2, minutes, hours). Dates before 1980 store 1980-01-01 00:00:00, dates after
// 2107 store 2107-12-31 23:59:58; odd seconds round down.
std::uint32_t DateTimeToDosDateTime(TDateTime value);
// A stored month or day of 0 reads as 1, and values beyond a field's range are clamped to it,
// so every stored value gives a valid date and time.
TDateTime DosDateTimeToDateTime(std::uint32_t value);
