/*
 * Checks date and time values stored as a double: whole days from 1899-12-30 plus a fraction for
 * the time of day. Encoding, decoding and validation are tested first, then the conversions to day
 * and millisecond counts that start at year 1. The difficult spots are values before the epoch,
 * where the fraction does not follow the sign, and rounding at midnight.
 */
#include <gtest/gtest.h>

#include "platform/app/DateTime.h"
#include "platform/app/Exceptions.h"

namespace kalvo {
namespace {

TEST(AppDateTime, DatesEncodeAsDaysSince18991230AndDecodeBack) {
    struct Case {
        int Year, Month, Day;
        double Value;
    };
    // 1900-03-01 is 61 because 1900 had no 29 February: 1 January is 2, 28 February is 60. Whole
    // days are exact in a double, so plain equality is enough.
    const Case cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 31, 1},     {1900, 1, 1, 2},         {1900, 3, 1, 61},
        {1899, 12, 29, -1},   {1800, 1, 1, -36522},  {1, 1, 1, -693593},      {2000, 1, 1, 36526},
        {2000, 2, 29, 36585}, {2024, 12, 31, 45657}, {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day).Value, c.Value) << c.Year << "-" << c.Month << "-" << c.Day;
        const TDateParts parts = DecodeDate({c.Value});
        EXPECT_EQ(parts.Year, c.Year);
        EXPECT_EQ(parts.Month, c.Month);
        EXPECT_EQ(parts.Day, c.Day);
    }
}

TEST(AppDateTime, ImpossibleDatesAndTimesRaise) {
    struct Date {
        int Year, Month, Day;
        bool Valid;
    };
    // Century years are leap years only when divisible by 400, hence 1900 fails and 2000 passes.
    // Years run from 1 to 9999.
    const Date dates[] = {{2023, 2, 29, false}, {2024, 2, 29, true},  {1900, 2, 29, false}, {2000, 2, 29, true},
                          {2024, 4, 31, false}, {2024, 13, 1, false}, {2024, 0, 1, false},  {0, 1, 1, false},
                          {2024, 1, 0, false},  {10000, 1, 1, false}};
    for (const Date& d : dates) {
        EXPECT_EQ(IsValidDate(d.Year, d.Month, d.Day), d.Valid) << d.Year << "-" << d.Month << "-" << d.Day;
        if (!d.Valid) {
            EXPECT_THROW(EncodeDate(d.Year, d.Month, d.Day), EConvertError);
        }
    }
    // Each of the first four values is one past its limit, so 24:00 is refused and not taken as
    // the next midnight.
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_THROW(EncodeTime(-1, 0, 0, 0), EConvertError);
}

TEST(AppDateTime, TimeOfDayBeforeTheEpochRunsForwardFromTheDay) {
    // Before 1899-12-30 the fraction's size is the time: -1.25 is 1899-12-29 06:00.
    const TDateTime value = EncodeDateTime(1899, 12, 29, 6, 0, 0, 0);
    EXPECT_DOUBLE_EQ(value.Value, -1.25);
    const TTimeParts time = DecodeTime(value);
    EXPECT_EQ(time.Hour, 6);
    EXPECT_EQ(DecodeDate(value).Day, 29);
    // The day is the part before the point, cut towards zero; rounding down would give -2. The
    // time comes back positive.
    EXPECT_DOUBLE_EQ(DateOf(value).Value, -1);
    EXPECT_DOUBLE_EQ(TimeOf(value).Value, 0.25);

    // The whole part is zero, so -0.5 means noon of the epoch day itself, the same moment as 0.5.
    const TDateTime noonOfEpoch{-0.5};
    EXPECT_EQ(DecodeDate(noonOfEpoch).Day, 30);
    EXPECT_EQ(DecodeTime(noonOfEpoch).Hour, 12);
}

TEST(AppDateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
    const TDateTime lastMoment = EncodeDateTime(2024, 12, 31, 23, 59, 59, 999);
    const TTimeParts t = DecodeTime(lastMoment);
    EXPECT_EQ(t.Hour, 23);
    EXPECT_EQ(t.Minute, 59);
    EXPECT_EQ(t.Second, 59);
    EXPECT_EQ(t.MilliSecond, 999);

    // Half a millisecond short of midnight is midnight of the next day, date and time alike.
    const TDateTime almost{EncodeDate(2024, 12, 31).Value + (86399999.6 / 86400000.0)};
    // The time rounds up to 86400000 ms, a full day, and wraps to 00:00. The date has to carry as
    // well, or the result would fall back to the start of 31 December.
    const TDateParts d = DecodeDate(almost);
    EXPECT_EQ(d.Year, 2025);
    EXPECT_EQ(d.Month, 1);
    EXPECT_EQ(d.Day, 1);
    EXPECT_EQ(DecodeTime(almost).Hour, 0);
    EXPECT_EQ(MillisecondsOfDay(almost), 0);
}

TEST(AppDateTime, CalendarsOfDataPackets) {
    EXPECT_EQ(DaysSince0001(EncodeDate(1, 1, 1)), 1);
    // Day 1 is 0001-01-01, not day 0, so the epoch's number is one more than the 693593 days
    // between them.
    EXPECT_EQ(DaysSince0001({0}), 693594);
    EXPECT_EQ(DaysSince0001(EncodeDate(2024, 3, 5)), 693594 + 45356);
    EXPECT_EQ(FromDaysSince0001(693594).Value, 0);
    EXPECT_EQ(FromDaysSince0001(1).Value, EncodeDate(1, 1, 1).Value);
    EXPECT_EQ(MillisecondsOfDay(EncodeTime(13, 14, 15, 16)), ((13 * 60 + 14) * 60 + 15) * 1000 + 16);

    // The 1850 sample has a negative value with a time of day, which must be turned into a
    // steadily rising count; the one from year 1 lies a single millisecond after the start.
    const TDateTime samples[] = {EncodeDateTime(2024, 3, 5, 14, 7, 9, 45), EncodeDateTime(1850, 6, 1, 18, 0, 0, 0),
                                 EncodeDateTime(1, 1, 1, 0, 0, 0, 1), EncodeDate(1899, 12, 30)};
    for (const TDateTime v : samples) {
        const double ms = MillisecondsSince0001(v);
        const TDateTime back = FromMillisecondsSince0001(ms);
        // The tolerance is under a tenth of a millisecond; the decoded times below must then agree
        // to the millisecond.
        EXPECT_NEAR(back.Value, v.Value, 1e-9) << v.Value;
        const TTimeParts a = DecodeTime(v), b = DecodeTime(back);
        EXPECT_EQ(a.Hour * 3600000 + a.Minute * 60000 + a.Second * 1000 + a.MilliSecond,
                  b.Hour * 3600000 + b.Minute * 60000 + b.Second * 1000 + b.MilliSecond);
    }
    // The count includes the day number, so midnight of 0001-01-02 is two full days, not one.
    EXPECT_DOUBLE_EQ(MillisecondsSince0001(EncodeDate(1, 1, 2)), 2 * 86400000.0);
}

TEST(AppDateTime, NowIsTodayAndRecent) {
    // Now() must be read first: if midnight passes in between, Date() can only be the later day,
    // which the two bounds allow.
    const TDateTime now = Now();
    const TDateTime today = Date();
    EXPECT_GE(today.Value, DateOf(now).Value); // the two reads may straddle midnight
    EXPECT_LE(today.Value, DateOf(now).Value + 1);
    // The cast drops any fraction, so equality proves that Date() carries no time.
    EXPECT_EQ(today.Value, static_cast<double>(static_cast<long long>(today.Value)));
    EXPECT_GT(today.Value, EncodeDate(2020, 1, 1).Value);
}

} // namespace
} // namespace kalvo
