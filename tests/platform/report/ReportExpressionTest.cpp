/*
 * Checks the steps that turn a memo's text into printed words: ParseMemoText splits it into
 * literal and bracketed segments, FormatValue turns a field's value into text, and TAggregate adds
 * up the values behind a SUM. Number output and the reading of numbers from text both depend on
 * the format settings passed in, here Brazilian ones with a decimal comma and a dot between
 * thousands. Malformed texts, patterns and summands are expected to raise EReportError.
 */
#include <gtest/gtest.h>

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportExpression.h"

namespace kalvo {
namespace {

TEST(ReportExpression, ParsesLiteralsAndExpressions) {
    struct TCase {
        const char* Text;
        std::vector<TSegmentKind> Kinds;
    };
    // Text between two brackets is a segment of its own, even a single space as in "[Date]
    // [Time]", and an empty text gives no segments at all.
    const TCase cases[] = {
        {"Estoque de Produtos", {TSegmentKind::Literal}},
        {"[frxDBDataset1.\"Codigo\"]", {TSegmentKind::Field}},
        {"[Date] [Time]", {TSegmentKind::Date, TSegmentKind::Literal, TSegmentKind::Time}},
        {"Pág. [Page#]", {TSegmentKind::Literal, TSegmentKind::Page}},
        {"[SUM(<frxDBDataset1.\"Total\">,MasterData1)]", {TSegmentKind::Sum}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto segs = ParseMemoText(c.Text);
        std::vector<TSegmentKind> kinds;
        for (const auto& s : segs) kinds.push_back(s.Kind);
        EXPECT_EQ(kinds, c.Kinds) << c.Text;
    }
}

TEST(ReportExpression, SplitsReferencesIntoDataSetFieldAndBand) {
    // For a field or a sum, Text holds the dataset name; for a literal it holds the words
    // themselves. The blanks around the band name are dropped.
    const auto sum = ParseMemoText("[SUM(<frxDBDataset1.\"Nome, curto\">, MasterData1 )]");
    ASSERT_EQ(sum.size(), 1u);
    EXPECT_EQ(sum[0].Text, "frxDBDataset1");
    EXPECT_EQ(sum[0].Field, "Nome, curto"); // a comma inside quotes does not split the arguments
    EXPECT_EQ(sum[0].Band, "MasterData1");

    // The angle brackets are optional around a lone field, and the literals on both sides stay
    // separate segments.
    const auto field = ParseMemoText("x[<ds.\"Fabricante\">]y");
    ASSERT_EQ(field.size(), 3u);
    EXPECT_EQ(field[1].Text, "ds");
    EXPECT_EQ(field[1].Field, "Fabricante");
    EXPECT_EQ(field[2].Text, "y");
}

TEST(ReportExpression, RejectsMalformedText) {
    // In order: an unclosed bracket, a name without a dataset, a sum without a band, a sum with an
    // empty band, a dataset without a field, and an unclosed angle bracket.
    for (const char* text :
         {"[Date", "[Nome]", "[SUM(<ds.\"Total\">)]", "[SUM(<ds.\"Total\">,)]", "[ds.]", "[<ds.\"Total\"]"})
        EXPECT_THROW(ParseMemoText(text), EReportError) << text;
}

TEST(ReportExpression, FormatsValuesUnderBrazilianSettings) {
    const TFormatSettings br = TFormatSettings::PtBR();
    const TDisplayFormat plain{TDisplayKind::Plain, ""};
    const TDisplayFormat money{TDisplayKind::Numeric, "%2.2n"};
    struct TCase {
        TValue Value;
        const TDisplayFormat* Format;
        const char* Expected;
    };
    // The numeric format also applies to integers and to text that reads as a number. A null
    // prints as empty text under both formats, unlike 0.0, which prints "0,00".
    const TCase cases[] = {
        {1234.5, &money, "1.234,50"},
        {-1234567.891, &money, "-1.234.567,89"},
        {0.0, &money, "0,00"},
        {std::int32_t{42}, &plain, "42"},
        {std::int32_t{42}, &money, "42,00"},
        {std::int64_t{-7}, &plain, "-7"},
        {1234.5, &plain, "1234,5"},
        {std::string("ACME"), &money, "ACME"},     // not a number: its text
        {std::string("1000"), &money, "1.000,00"}, // a text that reads as a number is formatted
        {std::string("1000"), &plain, "1000"},
        {TValue{}, &money, ""},
        {TValue{}, &plain, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatValue(c.Value, *c.Format, br), c.Expected) << c.Expected;
}

TEST(ReportExpression, NumericPatterns) {
    const TFormatSettings br = TFormatSettings::PtBR();
    struct TCase {
        const char* Pattern;
        double Value;
        const char* Expected;
    };
    // "n" groups thousands and "f" does not. "%.0n" rounds 1234.5 up to 1.235, "%8.2f" pads "1,50"
    // with four blanks to eight characters, and "%d" accepts a double that holds a whole number.
    const TCase cases[] = {
        {"%2.2n", 1234.5, "1.234,50"}, {"%.0n", 1234.5, "1.235"}, {"%2.3f", 1234.5, "1234,500"},
        {"%8.2f", 1.5, "    1,50"},    {"%d", 1234.0, "1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatValue(c.Value, {TDisplayKind::Numeric, c.Pattern}, br), c.Expected) << c.Pattern;
    // These lack a percent sign, use an unknown type letter, carry an extra character after the
    // pattern or ask for too many decimals.
    for (const char* bad : {"", "2.2n", "%2.2x", "%2.2nn", "%.99n"})
        EXPECT_THROW(CheckDisplayFormat({TDisplayKind::Numeric, bad}), EReportError) << bad;
}

TEST(ReportExpression, SumKeepsIntegersAndSkipsNulls) {
    const TFormatSettings fs = TFormatSettings::PtBR();
    TAggregate ints;
    for (TValue v : {TValue{std::int32_t{3}}, TValue{}, TValue{std::int64_t{4}}}) ints.Add(v, fs);
    // std::get throws if the result holds another type, so this also checks that a sum of integers
    // stays an integer: 3 + null + 4 = 7.
    EXPECT_EQ(std::get<std::int64_t>(ints.Result()), 7);

    TAggregate mixed;
    // One fraction turns the sum into a double: 1 + 0.25 + 2.5 = 3.75. The text "2,5" counts
    // because the settings read a comma as the decimal sign.
    for (TValue v : {TValue{std::int32_t{1}}, TValue{0.25}, TValue{std::string("2,5")}}) mixed.Add(v, fs);
    EXPECT_DOUBLE_EQ(std::get<double>(mixed.Result()), 3.75);

    TAggregate empty;
    // A sum over nothing is the integer 0, not a null.
    EXPECT_EQ(std::get<std::int64_t>(empty.Result()), 0);
    EXPECT_THROW(empty.Add(std::string("ACME"), fs), EReportError);
}

} // namespace
} // namespace kalvo
