// Typed column storage, its conversions and the value helpers shared by datasets and parameters.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/app/Exceptions.h"
#include "platform/db/DataTable.h"

namespace kalvo {
namespace {

using enum TFieldType;

TFieldDefs EveryKind() {
    return {{"I", ftInteger, 0}, {"L", ftLargeint, 0}, {"F", ftFloat, 0},     {"B", ftBoolean, 0},
            {"S", ftString, 5},  {"D", ftDate, 0},     {"DT", ftDateTime, 0}, {"X", ftBlob, 0}};
}

// Cells go from null to a value and back to null, and both IsNull on the cell and the value
// returned by Get are checked at the start.
TEST(DbTable, EveryTypeHoldsNullAndAValue) {
    TDataTable t(EveryKind());
    std::size_t r = t.AddRow();
    for (std::size_t c = 0; c < t.FieldCount(); ++c) {
        EXPECT_TRUE(t.IsNull(r, c)) << c;
        EXPECT_TRUE(IsNull(t.Get(r, c))) << c;
    }
    // Listed in column order, because the loop below pairs values[c] with column c. The picks are
    // ones a careless store would damage: an integer beyond 32 bits, a leap day, milliseconds, and
    // a blob holding a zero byte.
    const TValue values[] = {std::int32_t{-7},
                             std::int64_t{1} << 40,
                             2.25,
                             true,
                             std::string("abc"),
                             EncodeDate(2024, 2, 29),
                             EncodeDateTime(2024, 2, 29, 13, 14, 15, 16),
                             TBytes{0, 255, 1}};
    // The whole row is written before anything is read back, so a column that disturbed its
    // neighbour would show.
    for (std::size_t c = 0; c < t.FieldCount(); ++c) t.Set(r, c, values[c]);
    for (std::size_t c = 0; c < t.FieldCount(); ++c) {
        EXPECT_FALSE(t.IsNull(r, c)) << c;
        EXPECT_EQ(t.Get(r, c), values[c]) << c;
    }
    // The typed date-time getter also serves a plain date column.
    EXPECT_EQ(t.GetDateTime(r, 5), EncodeDate(2024, 2, 29));
    // SetNull has to hide a value that was really stored, not just leave a new cell untouched.
    for (std::size_t c = 0; c < t.FieldCount(); ++c) t.SetNull(r, c);
    for (std::size_t c = 0; c < t.FieldCount(); ++c) EXPECT_TRUE(IsNull(t.Get(r, c))) << c;
}

// The size counts characters while the text is UTF-8. With size 2, "€€€" keeps six of its nine
// bytes; a cut by bytes would split a character.
TEST(DbTable, StringsAreCutToTheirSizeInCharacters) {
    struct TCase {
        int Size;
        std::string In, Out;
    } cases[] = {
        {3, "ABCD", "ABC"},
        {3, "ABC", "ABC"},
        {3, "ÁÉÍÓ", "ÁÉÍ"}, // two bytes each: six bytes kept
        {3, "aç", "aç"},    // three bytes, two characters: not cut
        {2, "€€€", "€€"},   // three-byte characters
        {2, "😀x😀", "😀x"},   // four-byte characters
        {20, "Indústria Metalúrgica São Paulo", "Indústria Metalúrgic"},
        {0, std::string(300, 'x'), std::string(300, 'x')}, // no size: no limit
    };
    for (const auto& c : cases) {
        TDataTable t({{"S", ftString, c.Size}});
        t.AddRow();
        t.SetString(0, 0, c.In);
        EXPECT_EQ(t.GetString(0, 0), c.Out) << c.In;
        t.Set(0, 0, TValue{c.In}); // the converting setter cuts the same way
        EXPECT_EQ(t.GetString(0, 0), c.Out) << c.In;
    }
    // A memo ignores its declared size: all 17 characters survive a size of 3.
    TDataTable memo({{"M", ftMemo, 3}});
    memo.AddRow();
    memo.SetString(0, 0, "longer than three");
    EXPECT_EQ(memo.GetString(0, 0), "longer than three");
}

// Col selects the target kind from EveryKind, and the stored result takes that column's type
// whatever type came in.
TEST(DbTable, ConvertingSetterFollowsTheFieldType) {
    TDataTable t(EveryKind());
    t.AddRow();
    struct TCase {
        std::size_t Col;
        TValue In, Out;
    } cases[] = {
        {0, std::string("42"), std::int32_t{42}},
        {0, 2.5, std::int32_t{2}}, // half to even, as the platform rounds
        {0, 3.5, std::int32_t{4}},
        {0, -2.5, std::int32_t{-2}},
        {0, true, std::int32_t{1}},
        {1, std::int32_t{-3}, std::int64_t{-3}},
        {2, std::string("1.5"), 1.5},
        {2, std::string("1,5"), 1.5},
        {2, std::int64_t{9}, 9.0},
        {3, std::string("true"), true},
        {3, std::int32_t{0}, false},
        {4, std::int32_t{123456}, std::string("12345")},
        {4, 2.5, std::string("2.5")},
        {5, std::string("2024-01-31"), EncodeDate(2024, 1, 31)},
        {6, std::string("2024-01-31 10:20:30"), EncodeDateTime(2024, 1, 31, 10, 20, 30, 0)},
        {7, std::string("ab"), TBytes{'a', 'b'}},
    };
    // The same row serves all cases, so later ones overwrite values left by earlier ones.
    for (const auto& c : cases) {
        t.Set(0, c.Col, c.In);
        EXPECT_EQ(t.Get(0, c.Col), c.Out) << c.Col << " " << ValueToString(c.In);
    }
    // Both 3e10 and "99999999999" pass the 32-bit maximum of 2147483647. The two date texts fail
    // for different reasons: one is not year first, the other names a day February lacks. NaN has
    // no integer to round to.
    const std::pair<std::size_t, TValue> bad[] = {
        {0, std::string("abc")},
        {0, 3e10},
        {0, std::string("99999999999")},
        {2, std::string("1x")},
        {3, std::string("yes")},
        {5, std::string("31/01/2024")},
        {5, std::string("2024-02-30")},
        {7, std::int32_t{1}},
        {1, std::nan("")},
    };
    for (const auto& [col, v] : bad) EXPECT_THROW(t.Set(0, col, v), EConvertError) << col << " " << ValueToString(v);
}

// Typed accessors demand the column's own kind and never convert; converting is left to Set. With
// one row and eight columns, row 1 and column 8 are the first positions outside.
TEST(DbTable, WrongKindOrPositionRaises) {
    TDataTable t(EveryKind());
    t.AddRow();
    EXPECT_THROW(t.GetDouble(0, 0), EDatabaseError);
    EXPECT_THROW(t.SetInt32(0, 2, 1), EDatabaseError);
    EXPECT_THROW(t.GetString(0, 0), EDatabaseError);
    EXPECT_THROW(t.IsNull(1, 0), EDatabaseError);
    EXPECT_THROW(t.Get(0, 8), EDatabaseError);
    EXPECT_THROW(t.Int32Data(2), EDatabaseError);
    EXPECT_NO_THROW(t.DoubleData(6)); // date-times are kept as doubles
    // A cursor field has no cell storage, so the table is refused at construction, before a row
    // exists.
    EXPECT_THROW(TDataTable({{"C", ftCursor, 0}}), EDatabaseError);
}

TEST(DbTable, SameContentSeesEveryDifference) {
    // F is never set here and stays null in all three rows, which the null checks below rely on.
    TDataTable a({{"I", ftInteger, 0}, {"S", ftString, 10}, {"F", ftFloat, 0}});
    for (int i = 0; i < 3; ++i) {
        a.AddRow();
        a.SetInt32(i, 0, i);
        a.SetString(i, 1, "r" + std::to_string(i));
    }
    // The copy is independent: edits to b leave a as the reference, and b = a restores it between
    // checks.
    TDataTable b = a;
    EXPECT_TRUE(a.SameContent(b));
    b.SetInt32(1, 0, 5);
    EXPECT_FALSE(a.SameContent(b));
    b = a;
    b.SetNull(2, 1);
    EXPECT_FALSE(a.SameContent(b));
    b = a;
    // Row 2 already holds "r2", so writing an equal text again is no difference.
    b.SetString(2, 1, "r2");
    b.SetNull(0, 2);
    EXPECT_TRUE(a.SameContent(b)); // setting null on a null cell changes nothing
    b.SetDouble(0, 2, 0.0);
    EXPECT_FALSE(a.SameContent(b)); // 0 is not null
    // Both tables compared next are empty, so the only difference is the size of S, 11 against 10.
    TDataTable c({{"I", ftInteger, 0}, {"S", ftString, 11}, {"F", ftFloat, 0}});
    EXPECT_FALSE(TDataTable(a.Fields()).SameContent(c));
    b = a;
    b.RemoveLastRow();
    EXPECT_FALSE(a.SameContent(b));
    TDataTable moved = std::move(b);
    EXPECT_EQ(moved.RowCount(), 2u);
    EXPECT_EQ(b.FieldCount(), 0u); // NOLINT: a moved-from table is empty and usable
    b.Clear();
    a.Clear();
    EXPECT_EQ(a.RowCount(), 0u);
    EXPECT_EQ(a.FieldCount(), 3u);
}

// Case folding covers accented letters, so "índice" finds "ÍNDICE". The accent itself still
// counts, and a prefix such as "Codig" does not match.
TEST(DbTable, FieldNamesMatchWithoutCase) {
    TDataTable t({{"Codigo", ftInteger, 0}, {"Descrição", ftString, 10}, {"ÍNDICE", ftInteger, 0}});
    EXPECT_EQ(t.FieldIndex("CODIGO"), 0);
    EXPECT_EQ(t.FieldIndex("descrição"), 1);
    EXPECT_EQ(t.FieldIndex("DESCRIÇÃO"), 1);
    EXPECT_EQ(t.FieldIndex("índice"), 2);
    EXPECT_EQ(t.FieldIndex("Descricao"), -1);
    EXPECT_EQ(t.FieldIndex("Codig"), -1);
}

// Null converts to the zero of the wanted type: 0, 0.0, empty text or false.
TEST(DbValues, ConversionsOfEveryKind) {
    EXPECT_EQ(ValueToInt32(std::monostate{}), 0);
    EXPECT_EQ(ValueToDouble(std::monostate{}), 0.0);
    EXPECT_EQ(ValueToString(std::monostate{}), "");
    EXPECT_FALSE(ValueToBool(std::monostate{}));
    // Dates are written month first here, whereas the converting setter reads text year first, so
    // a date's text does not round-trip through a date column.
    struct TCase {
        TValue In;
        std::string Text;
    } texts[] = {
        {true, "True"}, {std::int32_t{-12}, "-12"}, {std::int64_t{1} << 40, "1099511627776"}, {0.1, "0.1"},
        {1e20, "1E20"}, {std::string("x"), "x"},    {EncodeDate(2024, 1, 31), "01/31/2024"},
    };
    for (const auto& c : texts) EXPECT_EQ(ValueToString(c.In), c.Text);
    // Blanks around the number are ignored.
    EXPECT_EQ(ValueToInt64(std::string(" 12 ")), 12);
    EXPECT_EQ(ValueToInt64(9.5), 10);
    // 2 to the 31st is one more than a 32-bit integer can hold.
    EXPECT_THROW(ValueToInt32(std::int64_t{1} << 31), EConvertError);
    EXPECT_THROW(ValueToInt64(TBytes{1}), EConvertError);
    EXPECT_THROW(ValueToDateTime(true), EConvertError);
    EXPECT_EQ(std::string(FieldTypeName(ftLargeint)), "ftLargeint");
    EXPECT_EQ(std::string(FieldTypeName(ftFMTBcd)), "ftFMTBcd");
}

} // namespace
} // namespace kalvo
