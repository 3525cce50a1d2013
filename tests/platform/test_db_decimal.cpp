// Exact decimals of BCD fields: their texts, their rounding and the conversions into a BCD column.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/app/Exceptions.h"
#include "platform/db/DataTable.h"
#include "platform/db/Decimal.h"

namespace kalvo {
namespace {

// Reads decimal texts into 64-bit integer units, writes units back as text, and stores values of
// several types in a BCD column. A scale of n means one unit is ten to the power of minus n, so
// 1250 at scale 2 is 12.5. The first two tests call the decimal functions directly, while the last
// goes through TDataTable, which converts on Set and hands the stored units back from GetDecimal.
TEST(Decimal, TextsReadIntoUnitsOfTheScale) {
    const struct {
        const char* Text;
        int Scale;
        bool Ok;
        std::int64_t Units;
    } cases[] = {
        {"99999999999999.9999", 4, true, 999999999999999999LL},
        {"-12.345", 3, true, -12345},
        {"12.5", 2, true, 1250},
        {"0,25", 2, true, 25}, // the user's separator
        {"+7", 0, true, 7},
        {".5", 1, true, 5},
        {"1.005", 2, true, 101},   // half away from zero
        {"-1.005", 2, true, -101}, // on both sides
        {"0.004", 2, true, 0},
        {"9.995", 2, true, 1000}, // the carry reaches a new digit
        {"1.5E2", 0, true, 150},
        {"25e-3", 3, true, 25},
        {"-9223372036854775807", 0, true, -9223372036854775807LL},
        {"9223372036854775808", 0, false, 0},
        {"999999999999999.9999", 4, false, 0}, // 19 digits of units do not fit
        {"", 2, false, 0},
        {"-", 2, false, 0},
        {"1.2.3", 2, false, 0},
        {"1e", 2, false, 0},
        {"abc", 2, false, 0},
        {"1 ", 2, false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t units = 0;
        EXPECT_EQ(decimal::Parse(c.Text, c.Scale, units), c.Ok) << c.Text;
        // The units are compared only for accepted texts, so nothing is promised about the output
        // argument after a refusal.
        if (c.Ok) {
            EXPECT_EQ(units, c.Units) << c.Text;
        }
    }
}

TEST(Decimal, UnitsWriteAsShortExactTexts) {
    EXPECT_EQ(decimal::Text(999999999999999999LL, 4), "99999999999999.9999");
    // The trailing zero of 12.50 is dropped, while the -1 below needs zeros filled in after the
    // point.
    EXPECT_EQ(decimal::Text(1250, 2), "12.5");
    EXPECT_EQ(decimal::Text(-1, 4), "-0.0001");
    EXPECT_EQ(decimal::Text(0, 4), "0");
    EXPECT_EQ(decimal::Text(-12345, 3, ','), "-12,345");
    // The lowest 64-bit value has no positive counterpart, so a writer that negates it before
    // taking the digits would overflow.
    EXPECT_EQ(decimal::Text(std::numeric_limits<std::int64_t>::min(), 0), "-9223372036854775808");
    EXPECT_EQ(decimal::Text(std::numeric_limits<std::int64_t>::min(), 18), "-9.223372036854775808");
    EXPECT_EQ(decimal::ToDouble(1250, 2), 12.5);
}

TEST(Decimal, ValuesSetIntoABcdColumn) {
    TDataTable t({{"V", TFieldType::ftBCD, 2}});
    const std::size_t r = t.AddRow();
    const struct {
        TValue Value;
        std::int64_t Units;
    } cases[] = {
        {std::int32_t{-3}, -300},
        {std::int64_t{123456789012345LL}, 12345678901234500LL},
        {0.125, 13}, // floats round to the decimals
        {std::string("1234567890123456.78"), 123456789012345678LL},
        {true, 100},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same cell, so the last one, true, is what the check after the
        // loop reads: 100 units at scale 2, or 1.0 as a double.
        t.Set(r, 0, c.Value);
        EXPECT_EQ(t.GetDecimal(r, 0), c.Units) << ValueToString(c.Value);
    }
    EXPECT_EQ(std::get<double>(t.Get(r, 0)), 1.0);
    EXPECT_THROW(t.Set(r, 0, std::string("doze")), EConvertError);
    // The number fits 64 bits by itself, but scale 2 multiplies it by 100 and the units no longer
    // fit.
    EXPECT_THROW(t.Set(r, 0, std::int64_t{std::numeric_limits<std::int64_t>::max()}), EConvertError);
    EXPECT_THROW(t.Set(r, 0, 1e300), EConvertError);
}

} // namespace
} // namespace kalvo
