// Firebird 4's value forms as the client hands them over, decoded from their bytes: INT128, the
// IEEE 754 decimal floats in densely packed decimal (words from the standard's examples), and the
// WITH TIME ZONE forms whose zone is an offset. The reading from a real Firebird 4 server is in
// tests/firebird4.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/DateTime.h"
#include "platform/ib/FirebirdTypes.h"
#include "platform/ib/IBValueConversion.h"
#include "platform/ib/WideIscValues.h"

namespace kalvo {
namespace {

// The bytes of a value written as hexadecimal, most significant first, in the machine's order.
std::vector<char> MachineBytes(const std::string& hex) {
    std::vector<char> bytes;
    for (std::size_t i = hex.size(); i >= 2; i -= 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i - 2, 2), nullptr, 16)));
    return bytes;
}

TEST(WideIscValues, DecimalFloatsDecodeToTheirDigitsAndTheNearestDouble) {
    const struct {
        const char* Hex;
        TDecFloat::TKind Kind;
        bool Negative;
        const char* Digits;
        int Exponent;
        std::optional<double> Double;
    } cases[] = {
        {"2238000000000001", TDecFloat::TKind::Finite, false, "1", 0, 1.0},
        {"A2300000000003D0", TDecFloat::TKind::Finite, true, "750", -2, -7.5},
        // The largest decimal64: digits 9 in every declet, beyond any double.
        {"77FCFF3FCFF3FCFF", TDecFloat::TKind::Finite, false, "9999999999999999", 369, std::nullopt},
        {"2234000000000015", TDecFloat::TKind::Finite, false, "15", -1, 1.5},
        {"7800000000000000", TDecFloat::TKind::Infinite, false, "", 0, std::nullopt},
        {"FC00000000000000", TDecFloat::TKind::NotANumber, true, "", 0, std::nullopt},
        {"22080000000000000000000000000001", TDecFloat::TKind::Finite, false, "1", 0, 1.0},
        // The largest decimal128, and the smallest positive one, which is nearest to zero.
        {"77FFCFF3FCFF3FCFF3FCFF3FCFF3FCFF", TDecFloat::TKind::Finite, false, "9999999999999999999999999999999999",
         6111, std::nullopt},
        {"00000000000000000000000000000001", TDecFloat::TKind::Finite, false, "1", -6176, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hex);
        const std::vector<char> bytes = MachineBytes(c.Hex);
        const TDecFloat value = DecodeDecFloat(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(value.Kind, c.Kind);
        EXPECT_EQ(value.Negative, c.Negative);
        if (c.Kind == TDecFloat::TKind::Finite) {
            EXPECT_EQ(value.Digits, c.Digits);
            EXPECT_EQ(value.Exponent, c.Exponent);
        }
        EXPECT_EQ(DecFloatToDouble(value), c.Double);
    }
}

TEST(WideIscValues, Int128sFitSixtyFourBitsOrSayTheirWholeValue) {
    const std::uint64_t ones = ~std::uint64_t{0}, top = std::uint64_t{1} << 63;
    const struct {
        TInt128Bits Value;
        int Decimals;
        const char* Text;
        std::optional<std::int64_t> Narrow;
    } cases[] = {
        {{5, 0}, 0, "5", 5},
        {{ones, ones}, 0, "-1", -1},
        {{top, ones}, 0, "-9223372036854775808", INT64_MIN},
        {{top, 0}, 0, "9223372036854775808", std::nullopt},
        {{0, 1}, 0, "18446744073709551616", std::nullopt},
        {{0, top}, 0, "-170141183460469231731687303715884105728", std::nullopt},
        {{12345, 0}, 2, "123.45", 12345},
        {{ones - 4, ones}, 2, "-0.05", -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        char bytes[16];
        std::memcpy(bytes, &c.Value.Low, 8);
        std::memcpy(bytes + 8, &c.Value.High, 8);
        const TInt128Bits loaded = LoadInt128(bytes);
        EXPECT_EQ(Int128Text(loaded, c.Decimals), c.Text);
        EXPECT_EQ(Int128ToInt64(loaded), c.Narrow);
    }
}

TEST(WideIscValues, TimesWithAnOffsetZoneReadAsTheirOwnWallClock) {
    constexpr unsigned short utc = 24 * 60 - 1; // the zone id of offset +00:00
    auto timeTz = [](ISC_TIME time, unsigned short zone, short offset) {
        std::vector<char> bytes(8);
        std::memcpy(bytes.data(), &time, 4);
        std::memcpy(bytes.data() + 4, &zone, 2);
        std::memcpy(bytes.data() + 6, &offset, 2);
        return bytes;
    };
    const ISC_TIME oneAm = 36000000; // 01:00 UTC in 1/10000 s
    const struct {
        std::vector<char> Bytes;
        bool Extended;
        TDateTime Expected;
    } times[] = {
        {timeTz(oneAm, utc + 180, 0), false, EncodeTime(4, 0, 0, 0)},
        {timeTz(oneAm, utc - 90, 0), false, EncodeTime(23, 30, 0, 0)}, // the day before, on the clock
        {timeTz(oneAm, 65000, -180), true, EncodeTime(22, 0, 0, 0)},   // a named zone with its offset given
    };
    for (const auto& t : times)
        EXPECT_NEAR(FromIscTimeTz(t.Bytes.data(), t.Extended, "T").Value, t.Expected.Value, 1e-9);

    // 2025-01-01 02:00 UTC at -03:00 is the evening before.
    std::vector<char> stamp(12);
    const ISC_DATE day = 60676; // 2025-01-01 counted from 1858-11-17
    const ISC_TIME twoAm = 72000000;
    const unsigned short minusThree = utc - 180;
    std::memcpy(stamp.data(), &day, 4);
    std::memcpy(stamp.data() + 4, &twoAm, 4);
    std::memcpy(stamp.data() + 8, &minusThree, 2);
    EXPECT_NEAR(FromIscTimestampTz(stamp.data(), false, "TS").Value, EncodeDateTime(2024, 12, 31, 23, 0, 0, 0).Value,
                1e-9);
}

TEST(WideIscValues, TheNewTypesReadIntoTheFieldsOfTheirOlderForms) {
    const struct {
        short SqlType, Scale;
        TFieldType Field;
        const char* Name;
    } cases[] = {
        {SqlInt128, 0, TFieldType::ftLargeint, "INT128"},
        {SqlInt128, -2, TFieldType::ftBCD, "NUMERIC(38,2)"},
        {SqlDecFloat16, 0, TFieldType::ftFloat, "DECFLOAT(16)"},
        {SqlDecFloat34, 0, TFieldType::ftFloat, "DECFLOAT(34)"},
        {SqlTimeTz, 0, TFieldType::ftTime, "TIME WITH TIME ZONE"},
        {SqlTimestampTzEx, 0, TFieldType::ftDateTime, "TIMESTAMP WITH TIME ZONE"},
        {SQL_ARRAY, 0, TFieldType::ftUnknown, "ARRAY"},
        {32000, 0, TFieldType::ftUnknown, "tipo SQL 32000"},
    };
    for (const auto& c : cases) {
        TIscColumn column;
        column.SqlType = c.SqlType;
        column.Scale = c.Scale;
        EXPECT_EQ(IscFieldType(column), c.Field) << c.Name;
        EXPECT_EQ(IscTypeName(c.SqlType, c.Scale, 0), c.Name);
    }
}

} // namespace
} // namespace kalvo
