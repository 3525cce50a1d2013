#pragma once
// TDateTime as the platform keeps it: a double counting days since 1899-12-30, the fraction
// being the time of day. Dates, times and date-times share it; the field type tells them apart.
#include <compare>
#include <cstdint>

namespace kalvo {

struct TDateTime {
    double Value = 0.0;
    friend bool operator==(TDateTime a, TDateTime b) { return a.Value == b.Value; }
    friend auto operator<=>(TDateTime a, TDateTime b) { return a.Value <=> b.Value; }
};

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30;
};
struct TTimeParts {
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

bool IsValidDate(int year, int month, int day);
// Raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond);
TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value); // rounded to the millisecond
TDateTime DateOf(TDateTime value);      // time of day dropped
TDateTime TimeOf(TDateTime value);      // date dropped

// Day numbers of other calendars used by data packets and the database client.
std::int32_t DaysSince0001(TDateTime value); // 0001-01-01 is day 1, as the binary packet counts
TDateTime FromDaysSince0001(std::int32_t days);
std::int32_t MillisecondsOfDay(TDateTime value);
double MillisecondsSince0001(TDateTime value); // binary packet timestamps
TDateTime FromMillisecondsSince0001(double ms);

TDateTime Now();  // local time
TDateTime Date(); // local date

} // namespace kalvo
