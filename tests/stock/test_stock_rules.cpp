// The fixed rules of the stock screen: query text and parameters, band filters over a real screen
// table, sort directions, and the total format.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/db/Params.h"
#include "stock/StockFigures.h"
#include "stock/StockRules.h"

namespace kalvo {
namespace {

// Fixes the query as exact text, so a moved, added or reworded line fails here before it reaches a
// database. The line list and the joined SQL are both checked, because the parameters are parsed
// from the joined form.
TEST(StockQueryText, HasItsTwentyFiveLinesAndTwoParametersInOrder) {
    const auto& lines = StockQueryLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[16], "         (PRODUTOS.CODIGO = PEDIDOS_PRODUTOS.CODIGO)");
    EXPECT_EQ(lines[8], "PRODUTOS.PRECO_FABRICA * PRODUTOS.ESTOQUE_ATUAL  AS TOTAL,");
    // Indexes count from zero, so these blank lines are the 13th, 15th, 22nd and 24th of the
    // query.
    for (int empty : {12, 14, 21, 23}) EXPECT_EQ(lines[static_cast<std::size_t>(empty)], "") << empty;
    const std::string& text = StockQuerySQL();
    // 25 line feeds for 25 lines means that the last line is terminated too. The check below needs
    // this: "ORDER BY 8 DESC" has 15 characters and its line end adds 2, hence the 17 taken from
    // the tail.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_EQ(text.substr(text.size() - 17), "ORDER BY 8 DESC\r\n");

    TParams params;
    params.ParseSQL(text, true);
    // An assertion rather than an expectation, since the indexing below needs both entries to
    // exist.
    ASSERT_EQ(params.Count(), 2);
    EXPECT_EQ(params[0].Name, "xDATA");
    EXPECT_EQ(params[1].Name, "ESTOQUE");
}

// Shows that the time of day is dropped: 15:45 goes in and midnight of the start day comes out. In
// the leap year, January to March hold 91 days, so going back 90 from 1 April stops at 2 January.
// The flag also selects the stock floor, which is far below zero for the recent view and exactly 0
// for all time.
TEST(StockParams, NinetyDaysBackFromTodayOrAllTime) {
    // 1 April of a year that is not a leap year lies 90 days after 1 January.
    const TStockParams recent = StockParamsFor(true, EncodeDateTime(2025, 4, 1, 15, 45, 0, 0));
    EXPECT_EQ(recent.StartDate, EncodeDate(2025, 1, 1));
    EXPECT_EQ(recent.MinStock, -99999999);
    const TStockParams leap = StockParamsFor(true, EncodeDate(2024, 4, 1));
    EXPECT_EQ(leap.StartDate, EncodeDate(2024, 1, 2));

    const TStockParams allTime = StockParamsFor(false, EncodeDate(2025, 4, 1));
    EXPECT_EQ(allTime.StartDate, EncodeDate(1900, 1, 1));
    EXPECT_EQ(allTime.MinStock, 0);
}

// Each band includes its lower edge and excludes its upper one, so 39999 is still B30000 while
// 40000 is already B40000. Normal has no lower limit and takes negative codes.
TEST(BandOf, EdgesFallInTheirBands) {
    struct TCase {
        int Code;
        TCodeBand Band;
    };
    for (const TCase& c :
         {TCase{-5, TCodeBand::Normal}, TCase{0, TCodeBand::Normal}, TCase{29999, TCodeBand::Normal},
          TCase{30000, TCodeBand::B30000}, TCase{39999, TCodeBand::B30000}, TCase{40000, TCodeBand::B40000},
          TCase{49999, TCodeBand::B40000}, TCase{50000, TCodeBand::Outside}})
        EXPECT_EQ(BandOf(c.Code), c.Band) << c.Code;
}

// A screen table holding one row per edge code, filtered as the band boxes leave it.
class BandFilter : public ::testing::Test {
protected:
    // Runs afresh before each test. Code 12 is appended last, out of numeric order, so a filter
    // cannot pass merely by cutting the table at some row.
    void SetUp() override {
        CreateScreenTable(FTable, FFields);
        for (int code : {-5, 29999, 30000, 39999, 40000, 49999, 12}) {
            FTable.Append();
            FTable.Fields(FFields.Codigo.Index()).SetAsInteger(code);
            FTable.Post();
        }
    }
    // Applies one combination of boxes and returns the codes still visible. The filter is switched
    // off while its text changes and on again afterwards, so that every call starts from the full
    // table. Collecting into a set makes the comparison independent of row order.
    std::set<int> Shown(bool normal, bool b30, bool b40) {
        FTable.SetFiltered(false);
        FTable.SetFilter(BandFilterText(normal, b30, b40));
        FTable.SetFiltered(true);
        std::set<int> codes;
        for (int i = 0; i < FTable.RecordCount(); ++i)
            codes.insert(std::get<std::int32_t>(FTable.ViewValue(i, FFields.Codigo.Index())));
        return codes;
    }
    TClientDataSet FTable{"cd_Dados"};
    TScreenTableFields FFields;
};

// Covers all eight combinations, checking the filter twice: its exact text, and the rows it leaves
// in the table. The first band ticked stands bare and later ones are joined as " or (...)", which
// is why the expected strings are put together from three pieces.
TEST_F(BandFilter, EveryCombinationOfBoxes) {
    struct TCase {
        bool Normal, B30, B40;
        std::string Text;
        std::set<int> Codes;
    };
    const std::string n = "(Codigo < 30000)";
    const std::string m30 = "(Codigo >= 30000) and (Codigo < 40000)";
    const std::string m40 = "(Codigo >= 40000) and (Codigo < 50000)";
    const std::vector<TCase> cases = {
        {true, true, true, n + " or (" + m30 + ")" + " or (" + m40 + ")", {-5, 12, 29999, 30000, 39999, 40000, 49999}},
        {true, true, false, n + " or (" + m30 + ")", {-5, 12, 29999, 30000, 39999}},
        {true, false, true, n + " or (" + m40 + ")", {-5, 12, 29999, 40000, 49999}},
        {true, false, false, n, {-5, 12, 29999}},
        // Depends on "and" binding tighter than "or".
        {false, true, true, m30 + " or (" + m40 + ")", {30000, 39999, 40000, 49999}},
        {false, true, false, m30, {30000, 39999}},
        {false, false, true, m40, {40000, 49999}},
        // No box: nothing at all, negative codes included.
        {false, false, false, std::string(NoBandFilterText), {}},
    };
    for (const TCase& c : cases) {
        // Adds the expected filter text to any failure, which otherwise would not tell which
        // combination was running.
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(BandFilterText(c.Normal, c.B30, c.B40), c.Text);
        EXPECT_EQ(Shown(c.Normal, c.B30, c.B40), c.Codes);
    }
}

// The mixed-case names show that matching ignores case, while "Totals" shows that the whole name
// must match, not just its beginning. Other names, the empty one included, give 0.
TEST(TitleSort, QuantityAndMoneyColumnsDescendFabricaAscends) {
    for (const char* field : {"Total", "Lucratividade", "Vendido", "Faturado", "Estoque", "TOTAL", "estoque"})
        EXPECT_EQ(TitleSortOptions(field), ixDescending) << field;
    for (const char* field : {"Codigo", "Nome", "Tipo", "Fabricante", "Cor", "Fabrica", "Totals", ""})
        EXPECT_EQ(TitleSortOptions(field), 0) << field;
}

// The value 1234567.891 is cut to two decimals, and zero still shows both. The last line formats
// the same number with other settings, proving that the separators come from the argument.
TEST(TotalFormat, BrazilianSeparatorsAndTwoDecimals) {
    const TFormatSettings br = TFormatSettings::PtBR();
    EXPECT_EQ(FormatTotal(1234567.891, br), "1.234.567,89");
    EXPECT_EQ(FormatTotal(0.0, br), "0,00");
    EXPECT_EQ(FormatTotal(0.5, br), "0,50");
    EXPECT_EQ(FormatTotal(-1234.5, br), "-1.234,50");
    EXPECT_EQ(FormatTotal(1234567.891, TFormatSettings::Default()), "1,234,567.89");
}

} // namespace
} // namespace kalvo
