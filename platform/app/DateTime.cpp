/*
 * Converts between TDateTime values, calendar parts and the day and millisecond counts of the data
 * packets. Reading a value goes through ToTimeStamp, which rounds it once to a day number and the
 * milliseconds of that day, so that the date and the time taken from one value agree. Day numbers
 * become calendar dates through a pair of functions that count from 1970-01-01, shifted by
 * DaysTo18991230. Building a value must respect the sign rule for days before 1899-12-30, where
 * the time is subtracted.
 */
#include "platform/app/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

constexpr double MSecsPerDay = 86400000.0;
constexpr std::int64_t IMSecsPerDay = 86400000;
// Day number of 1899-12-30 when 0001-01-01 is day 1.
constexpr std::int32_t DateDelta = 693594;

// Days from 1970-01-01 in the proleptic Gregorian calendar (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last, where it moves no month offset.
    y -= m <= 2;
    // Integer division truncates towards zero; taking 399 off a negative year first makes it round
    // down, so year -1 falls in era -1 and yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: finds the 400-year era of 146097 days, then the year within it, then
// the month and day counted from March.
TDateParts CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365. Day 1460 of an era is a 29 February:
    // 1459 / 365 gives year 3, while 1460 / 365 would already give year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// This is -25569: the epoch of TDateTime lies that many days before 1970-01-01.
constexpr std::int64_t DaysTo18991230 = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The platform splits a date-time into a day number and milliseconds of the day after rounding the
// whole value to the millisecond, so 23:59:59.9999 becomes midnight of the next day. Before
// 1899-12-30 the integer part counts days backwards and the fraction still runs forward in time.
struct TTimeStamp {
    std::int64_t Date; // days since 1899-12-30
    std::int64_t Time; // milliseconds of the day
};

TTimeStamp ToTimeStamp(TDateTime value) {
    const auto total = static_cast<std::int64_t>(std::llround(value.Value * MSecsPerDay));
    const std::int64_t days = total / IMSecsPerDay; // truncation towards zero, as the platform
    // The remainder of a negative total would be negative, so the sign is dropped first: -1.25
    // gives day -1 and 21600000 ms, which is 06:00 on 1899-12-29.
    const std::int64_t ms = total < 0 ? -total % IMSecsPerDay : total % IMSecsPerDay;
    return {days, ms};
}

// Inverse of ToTimeStamp; `ms` must lie within one day. Day -1 at 06:00 has to be -1.25: adding
// the time would give -0.75, which reads back as 18:00 of day 0.
TDateTime FromTimeStamp(std::int64_t days, std::int64_t ms) {
    const double date = static_cast<double>(days);
    const double time = static_cast<double>(ms) / MSecsPerDay;
    return {date < 0 ? date - time : date + time};
}

} // namespace

bool IsValidDate(int year, int month, int day) {
    static constexpr int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const int last = DaysInMonth[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= last;
}

// Checks first, because DaysFromCivil would turn an impossible day such as 31 April into some
// other date without complaint. 1900-01-01 gives 2.
TDateTime EncodeDate(int year, int month, int day) {
    if (!IsValidDate(year, month, day))
        throw EConvertError("Data inválida: " + std::to_string(day) + "/" + std::to_string(month) + "/" +
                            std::to_string(year));
    return {static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                                DaysTo18991230)};
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliSecond < 0 ||
        milliSecond > 999)
        throw EConvertError("Hora inválida: " + std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                            std::to_string(second) + "." + std::to_string(milliSecond));
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliSecond;
    return {static_cast<double>(ms) / MSecsPerDay};
}

// Either part may raise EConvertError before anything is combined. The sign rule is that of
// FromTimeStamp.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond) {
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, milliSecond);
    return {date.Value < 0 ? date.Value - time.Value : date.Value + time.Value};
}

TDateParts DecodeDate(TDateTime value) { return CivilFromDays(ToTimeStamp(value).Date + DaysTo18991230); }

TTimeParts DecodeTime(TDateTime value) {
    std::int64_t ms = ToTimeStamp(value).Time;
    TTimeParts parts;
    parts.MilliSecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    parts.Second = static_cast<int>(ms % 60);
    ms /= 60;
    parts.Minute = static_cast<int>(ms % 60);
    parts.Hour = static_cast<int>(ms / 60);
    return parts;
}

// Since ToTimeStamp rounds to the millisecond first, a value a hair before midnight gives the next
// day here, in step with DecodeDate and TimeOf.
TDateTime DateOf(TDateTime value) { return {static_cast<double>(ToTimeStamp(value).Date)}; }

TDateTime TimeOf(TDateTime value) { return {static_cast<double>(ToTimeStamp(value).Time) / MSecsPerDay}; }

std::int32_t DaysSince0001(TDateTime value) { return static_cast<std::int32_t>(ToTimeStamp(value).Date + DateDelta); }

TDateTime FromDaysSince0001(std::int32_t days) {
    return {static_cast<double>(static_cast<std::int64_t>(days) - DateDelta)};
}

std::int32_t MillisecondsOfDay(TDateTime value) { return static_cast<std::int32_t>(ToTimeStamp(value).Time); }

// Days before 1899-12-30 need no sign rule here, as the time is added to a plain day count. Up to
// year 9999 the result stays below 2^53, so the double holds it exactly.
double MillisecondsSince0001(TDateTime value) {
    const TTimeStamp stamp = ToTimeStamp(value);
    return static_cast<double>(stamp.Date + DateDelta) * MSecsPerDay + static_cast<double>(stamp.Time);
}

TDateTime FromMillisecondsSince0001(double ms) {
    const auto total = static_cast<std::int64_t>(std::llround(ms));
    std::int64_t days = total / IMSecsPerDay;
    std::int64_t rest = total % IMSecsPerDay;
    // Here the count runs forward through zero, so the day must round down: -1 ms is day -1 at
    // 86399999 ms, not day 0 at -1 ms.
    if (rest < 0) {
        rest += IMSecsPerDay;
        --days;
    }
    return FromTimeStamp(days - DateDelta, rest);
}

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // The C library counts years from 1900 and months from 0. It may report second 60 for a leap
    // second, which EncodeTime would refuse, so it is held at 59.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms < 0 ? 0 : ms));
}

TDateTime Date() { return DateOf(Now()); }

} // namespace kalvo
