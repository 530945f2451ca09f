// Calendar arithmetic on day counts, local time conversion, MS-DOS date and time.
#include "Platform/DateTime.h"

#include <algorithm>
#include <cmath>

#include "Platform/Env.h"

namespace {
// Converts between calendar fields, a fractional day count, Unix time and the packed MS-DOS form.
// TDateTimeParts is the common stage: Unix and DOS values are broken into parts and encoded, and
// the way back starts by decoding. The two civil-date helpers do the calendar arithmetic relative
// to 1970, and this offset moves their result to the 1899 base.
constexpr std::int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a day count since 1899-12-30

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of one. For 1970-01-01, y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080, which gives 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to land in the earlier
  // 400-year era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March: 10 and 11 are January and February, which belong to the next calendar
  // year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
}  // namespace

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const std::int64_t days =
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) + kUnixEpochDays;
  const double time =
      (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / 86400000.0;
  // Before 1899-12-30 the day count is negative and the time still counts forward from it.
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  const double whole = std::trunc(value);
  // The sign belongs to the day alone: -1.25 is day -1 at 06:00, the counterpart of the
  // subtraction in EncodeDateTime.
  double fraction = std::fabs(value - whole);
  auto ms = static_cast<std::int64_t>(std::llround(fraction * 86400000.0));
  auto days = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value >= 0 ? 1 : -1;
  }
  CivilFromDays(days - kUnixEpochDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime UnixToDateTime(std::time_t value) {
  std::tm local{};
  localtime_r(&value, &local);
  TDateTimeParts p;
  p.Year = local.tm_year + 1900;
  p.Month = local.tm_mon + 1;
  p.Day = local.tm_mday;
  p.Hour = local.tm_hour;
  p.Minute = local.tm_min;
  // A leap second can arrive as 60.
  p.Second = std::min(local.tm_sec, 59);
  return EncodeDateTime(p);
}

std::time_t DateTimeToUnix(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::tm local{};
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  // A negative value lets mktime work out whether daylight saving time applies. Milliseconds are
  // dropped.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TDateTime Now() {
  const std::int64_t micros = CurrentEnv().NowMicros();
  // Rounds down also before 1970: -1 microsecond gives second -1 and 999 ms.
  const std::int64_t seconds = micros / 1000000 - (micros % 1000000 < 0 ? 1 : 0);
  const std::int64_t ms = (micros - seconds * 1000000) / 1000;
  return UnixToDateTime(static_cast<std::time_t>(seconds)) + static_cast<double>(ms) / 86400000.0;
}

std::uint32_t DateTimeToDosDateTime(TDateTime value) {
  TDateTimeParts p = DecodeDateTime(value);
  if (p.Year < 1980) return (1u << 5 | 1u) << 16;
  if (p.Year > 2107) {
    p = TDateTimeParts{2107, 12, 31, 23, 59, 58, 0};
  }
  // 2024-03-15 13:45:31 packs to date 0x586F and time 0x6DAF, the second stored as 15.
  const std::uint32_t date = static_cast<std::uint32_t>((p.Year - 1980) << 9 | p.Month << 5 | p.Day);
  const std::uint32_t time = static_cast<std::uint32_t>(p.Hour << 11 | p.Minute << 5 | p.Second / 2);
  return date << 16 | time;
}

TDateTime DosDateTimeToDateTime(std::uint32_t value) {
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  TDateTimeParts p;
  p.Year = 1980 + static_cast<int>(date >> 9);
  p.Month = std::clamp(static_cast<int>(date >> 5 & 0x0F), 1, 12);
  // Needs the month already clamped, as DaysInMonth indexes with it. Day 31 of February 2023
  // becomes 28.
  p.Day = std::clamp(static_cast<int>(date & 0x1F), 1, DaysInMonth(p.Year, p.Month));
  p.Hour = std::min(static_cast<int>(time >> 11), 23);
  p.Minute = std::min(static_cast<int>(time >> 5 & 0x3F), 59);
  p.Second = std::min(static_cast<int>(time & 0x1F) * 2, 58);
  return EncodeDateTime(p);
}
