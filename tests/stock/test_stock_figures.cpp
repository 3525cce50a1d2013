// "Calcular" without widgets: the stock query on an embedded sample database, the copy into the
// screen table, the band totals, the message-loop pacing, and the failure outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/app/Exceptions.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"
#include "tests/stock/StockFixture.h"

namespace kalvo {
namespace {

using stocktest::SampleDatabase;

// The rows of a table in its current view, by code: one map of field name to value per row.
std::map<int, std::map<std::string, TValue>> RowsByCode(TClientDataSet& table) {
    // Keyed by code, so two rows with the same code would collapse into the later one; a test that
    // cares about duplicates must compare RecordCount too. Rows are read by view position, so the
    // current sort and filter decide what is seen.
    std::map<int, std::map<std::string, TValue>> rows;
    const int codigo = table.FindFieldIndex("Codigo");
    for (int i = 0; i < table.RecordCount(); ++i) {
        std::map<std::string, TValue> row;
        for (int f = 0; f < table.FieldCount(); ++f) row[table.Fields(f).FieldName()] = table.ViewValue(i, f);
        // std::get throws if the code is not a 32-bit integer. A null code does not get this far,
        // because the copy turns it into 0.
        rows[std::get<std::int32_t>(table.ViewValue(i, codigo))] = row;
    }
    return rows;
}

std::set<int> Codes(TClientDataSet& table) {
    std::set<int> codes;
    for (const auto& [code, row] : RowsByCode(table)) codes.insert(code);
    return codes;
}

class StockFigures : public stocktest::TStockFixture {
protected:
    void SetUp() override {
        // The base class goes first, so the private registry path and the Brazilian formats are in
        // place before the session exists.
        TStockFixture::SetUp();
        Session = std::make_unique<TStockSession>();
        // Pins the 90-day window to the sample. With the real date the orders would drop out of it
        // as time passes.
        Session->Figures().FixedToday = stocktest::SampleToday();
    }
    // The default argument is evaluated at the call, so the sample database is built when a test
    // first connects to it, after SetUp. A test with another path does not build it.
    void Connect(const std::string& db = SampleDatabase()) { Session->Connect(db, "SYSDBA", ""); }
    std::unique_ptr<TStockSession> Session;
};

TEST_F(StockFigures, NinetyDaysListsEverySoldProductWhateverItsStock) {
    Connect();
    ASSERT_TRUE(Session->Calculate());
    std::set<int> expected;
    for (const auto& row : stocktest::SampleRows())
        if (row.In90Days) expected.insert(row.Codigo);
    // Comparing whole sets also catches extra rows: 11 and 13 were sold before the window, 12
    // never, and 50000 lies outside the bands.
    EXPECT_EQ(Codes(Session->Table), expected);

    // Price times stock for the normal band: 10x2 + 100x1 + 1x1 + 2x(-3) = 115. The 30000 band
    // gives 1.5x4 + 2x1 = 8, the 40000 band 3x1 + 4x2 = 11.
    const TBandTotals& totals = Session->Totals();
    EXPECT_DOUBLE_EQ(totals.Normal, 115.0); // 29999, -5, 15, 16 (negative stock), 10 and 14 add 0
    EXPECT_DOUBLE_EQ(totals.B30000, 8.0);   // 30000 and 39999
    EXPECT_DOUBLE_EQ(totals.B40000, 11.0);  // 40000 and 49999
    EXPECT_DOUBLE_EQ(totals.Geral(), 134.0);
}

TEST_F(StockFigures, AllTimeListsOnlyProductsInStock) {
    Connect();
    Session->Last90DaysChecked = false;
    ASSERT_TRUE(Session->Calculate());
    std::set<int> expected;
    for (const auto& row : stocktest::SampleRows())
        if (row.InAllTime) expected.insert(row.Codigo);
    EXPECT_EQ(Codes(Session->Table), expected);
    // Codes 10 and 16 leave, 11 and 13 come in: 20 + 100 + 1 + 1x5 + 1x3 = 129. The other two
    // bands still add 8 and 11, which makes 148.
    EXPECT_DOUBLE_EQ(Session->Totals().Normal, 129.0);
    EXPECT_DOUBLE_EQ(Session->Totals().Geral(), 148.0);
}

TEST_F(StockFigures, CopiedRowsKeepTheirValuesNullsAndCuts) {
    Connect();
    ASSERT_TRUE(Session->Calculate());
    auto rows = RowsByCode(Session->Table);

    // A null price stays null; a 25-character maker is cut to 20.
    EXPECT_TRUE(IsNull(rows[14]["Fabrica"]));
    EXPECT_EQ(std::get<std::string>(rows[14]["Fabricante"]), "Fabricante Muito Com");
    EXPECT_DOUBLE_EQ(std::get<double>(rows[14]["Total"]), 0.0); // the query's null TOTAL
    // The sum of two lines of 2,000,000,000 needs all 64 bits.
    EXPECT_EQ(std::get<std::int64_t>(rows[15]["Vendido"]), 4000000000LL);
    EXPECT_DOUBLE_EQ(std::get<double>(rows[30000]["Fabrica"]), 1.5);
    EXPECT_EQ(std::get<std::int32_t>(rows[30000]["Estoque"]), 4);
    // Product 30000 costs 1.5 with 4 in stock, hence 6. Its one order line sells 3 at 2 with a
    // cost of 1: 3x2 = 6 billed and 6 - 3x1 = 3 of profit.
    EXPECT_DOUBLE_EQ(std::get<double>(rows[30000]["Total"]), 6.0);
    EXPECT_DOUBLE_EQ(std::get<double>(rows[30000]["Faturado"]), 6.0);
    EXPECT_DOUBLE_EQ(std::get<double>(rows[30000]["Lucratividade"]), 3.0);
    EXPECT_EQ(std::get<std::string>(rows[30000]["Cor"]), "AZL");
    EXPECT_EQ(std::get<std::string>(rows[-5]["Nome"]), "Codigo negativo");

    // The copy keeps the query's order (TOTAL descending; the null TOTAL of the null price comes
    // last) and leaves the cursor on the last row.
    TClientDataSet& table = Session->Table;
    EXPECT_EQ(table.RecNo(), table.RecordCount());
    const int total = table.FindFieldIndex("Total");
    const int codigo = table.FindFieldIndex("Codigo");
    // Code 14 is left out of the order check. Its null TOTAL was sorted last by the query but
    // reads 0 in the table, so it stands after the -6 of code 16 and would break the descending
    // order.
    std::vector<double> totals;
    for (int i = 0; i < table.RecordCount(); ++i)
        if (std::get<std::int32_t>(table.ViewValue(i, codigo)) != 14)
            totals.push_back(std::get<double>(table.ViewValue(i, total)));
    // Read backwards the totals must ascend, which means descending from the front; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(totals.rbegin(), totals.rend()));
}

TEST_F(StockFigures, SecondRunReplacesTheFirst) {
    Connect();
    ASSERT_TRUE(Session->Calculate());
    // A copy of the values, so the second run cannot alter what it is compared with.
    const auto first = RowsByCode(Session->Table);
    const double firstTotal = Session->Totals().Geral();
    ASSERT_TRUE(Session->Calculate());
    // Needed beside the map comparison: if the second run appended its rows, equal codes would
    // collapse in the map and only the count would show the doubling.
    EXPECT_EQ(Session->Table.RecordCount(), static_cast<int>(first.size()));
    EXPECT_EQ(RowsByCode(Session->Table), first);
    EXPECT_DOUBLE_EQ(Session->Totals().Geral(), firstTotal);
}

TEST_F(StockFigures, SortAndFilterChosenBeforeARunApplyToItsRows) {
    Connect();
    ASSERT_TRUE(Session->Calculate());
    Session->SortByTitle("Nome");
    Session->SelectBands(false, false, true);
    ASSERT_TRUE(Session->Calculate());
    TClientDataSet& table = Session->Table;
    // The run switched the filter off but kept its text, and the index orders the new rows.
    EXPECT_FALSE(table.Filtered());
    EXPECT_EQ(table.Filter(), BandFilterText(false, false, true));
    EXPECT_EQ(table.IndexName(), "IDX_Nome");
    const int nome = table.FindFieldIndex("Nome");
    // Neighbours are compared byte by byte, which suits the sample because its names are plain
    // ASCII. Equal names pass.
    for (int i = 1; i < table.RecordCount(); ++i)
        EXPECT_LE(std::get<std::string>(table.ViewValue(i - 1, nome)), std::get<std::string>(table.ViewValue(i, nome)));
}

TEST_F(StockFigures, EmptyResultGivesZeroMaximumAndZeroTotals) {
    Connect(stocktest::EmptyDatabase());
    std::vector<std::pair<int, int>> progress;
    Session->OnProgress = [&](int position, int maximum) { progress.emplace_back(position, maximum); };
    ASSERT_TRUE(Session->Calculate());
    EXPECT_EQ(Session->Table.RecordCount(), 0);
    EXPECT_EQ(Session->Totals().Geral(), 0.0);
    // Guards front and back, which are undefined on an empty vector.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 0));
    EXPECT_EQ(progress.back(), std::make_pair(0, 0));
}

TEST_F(StockFigures, LoopTurnsArePacedByTime) {
    Connect();
    int turns = 0;
    std::vector<int> positions;
    Session->OnTurn = [&] { ++turns; };
    Session->OnProgress = [&](int position, int) { positions.push_back(position); };

    // No turn falls due within an hour, so a run this short must finish without one.
    Session->Figures().TurnInterval = std::chrono::hours(1);
    ASSERT_TRUE(Session->Calculate());
    EXPECT_EQ(turns, 0);

    // With no interval a turn is due at each row. The sample's 90-day list has 10 rows, which
    // gives 10 turns and 12 positions: 0, then 1 to 10, then 0.
    Session->Figures().TurnInterval = std::chrono::steady_clock::duration::zero();
    // The first run reported positions too; they must not count here.
    positions.clear();
    ASSERT_TRUE(Session->Calculate());
    const int rows = Session->Table.RecordCount();
    EXPECT_EQ(turns, rows);
    // Start at 0, one position per row at its turn (1 for the first), back to 0 at the end.
    ASSERT_EQ(static_cast<int>(positions.size()), rows + 2);
    for (int i = 1; i <= rows; ++i) EXPECT_EQ(positions[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(positions.back(), 0);
}

TEST_F(StockFigures, FailedOpenEndsTheRunAndTheNextOneWorks) {
    // Not connected: the transaction cannot start.
    EXPECT_THROW(Session->Calculate(), Exception);
    // The flag has to be cleared on the way out of a failed run as well. The same session then
    // connects and calculates, so nothing of the failure may linger.
    EXPECT_FALSE(Session->Figures().Busy());
    Connect();
    EXPECT_TRUE(Session->Calculate());
    EXPECT_GT(Session->Table.RecordCount(), 0);
}

// The copy fed directly with a packet of the query's shape, to reach values a real query does not
// give on demand (a TOTAL that differs from price x stock, a row that fails to convert).
class StockCopy : public StockFigures {
protected:
    // The members are TValue so that a test can pass a null (std::monostate) or a code given as
    // text.
    struct TRow {
        TValue Codigo, Fabricante, Preco, Estoque, Total, Quantidade;
    };
    // Hands the session a finished packet in place of a query result, so these tests need no
    // connection. An error in the copy comes out of this call. Name, type, colour, LUCRATIVIDADE
    // and FATURADO are not filled in.
    void Load(const std::vector<TRow>& rows, bool withFaturado = true, TFieldType codeType = TFieldType::ftInteger) {
        TFieldDefs defs = {
            {"CODIGO", codeType, codeType == TFieldType::ftString ? 10 : 0},
            {"NOME", TFieldType::ftString, 30},
            {"TIPO", TFieldType::ftString, 30},
            {"FABRICANTE", TFieldType::ftString, 30},
            {"COR", TFieldType::ftString, 3},
            {"PRECO_FABRICA", TFieldType::ftFloat},
            {"ESTOQUE_ATUAL", TFieldType::ftInteger},
            {"TOTAL", TFieldType::ftFloat},
            {"LUCRATIVIDADE", TFieldType::ftFloat},
            {"QUANTIDADE", TFieldType::ftLargeint},
        };
        // FATURADO comes last, so leaving it out does not shift the column numbers used by Set
        // below.
        if (withFaturado) defs.push_back({"FATURADO", TFieldType::ftFloat});
        TDataTable data(defs);
        for (const TRow& r : rows) {
            const std::size_t i = data.AddRow();
            data.Set(i, 0, r.Codigo);
            data.Set(i, 3, r.Fabricante);
            data.Set(i, 5, r.Preco);
            data.Set(i, 6, r.Estoque);
            data.Set(i, 7, r.Total);
            data.Set(i, 9, r.Quantidade);
        }
        Session->Query.SetData(std::move(data)); // fires the after-open copy
    }
};

TEST_F(StockCopy, BandSumsUsePriceTimesStockAndNullsBecomeZero) {
    Load({
        {std::int32_t{7}, std::string("Fabrica"), 12.5, std::int32_t{4}, 999.0, std::int64_t{1}},
        {std::monostate{}, std::monostate{}, 2.0, std::monostate{}, std::monostate{}, std::monostate{}},
        {std::int32_t{35000}, std::string("X"), 0.1 + 0.2, std::int32_t{10}, 3.0, std::int64_t{1}},
    });
    TClientDataSet& table = Session->Table;
    ASSERT_EQ(table.RecordCount(), 3);
    // 12.5 x 4, whatever TOTAL says; the null-code row counts as code 0 with stock 0.
    EXPECT_DOUBLE_EQ(Session->Totals().Normal, 50.0);
    EXPECT_DOUBLE_EQ(std::get<double>(table.ViewValue(0, table.FindFieldIndex("Total"))), 999.0);
    // Null numerics other than the price become 0.
    EXPECT_EQ(std::get<std::int32_t>(table.ViewValue(1, table.FindFieldIndex("Codigo"))), 0);
    EXPECT_EQ(std::get<std::int32_t>(table.ViewValue(1, table.FindFieldIndex("Estoque"))), 0);
    EXPECT_EQ(std::get<std::int64_t>(table.ViewValue(1, table.FindFieldIndex("Vendido"))), 0);
    EXPECT_DOUBLE_EQ(std::get<double>(table.ViewValue(1, table.FindFieldIndex("Faturado"))), 0.0);
    // The price passes through its 15-digit text: 0.1 + 0.2 arrives as 0.3.
    EXPECT_EQ(std::get<double>(table.ViewValue(2, table.FindFieldIndex("Fabrica"))), 0.3);
    // Code 35000 falls in the 30000 band. EXPECT_DOUBLE_EQ tolerates a few units in the last
    // place, unlike the exact comparison of the price above.
    EXPECT_DOUBLE_EQ(Session->Totals().B30000, (0.1 + 0.2) * 10);
}

TEST_F(StockCopy, MakersAreCutToTwentyCharactersAndANullOneArrivesEmpty) {
    Load({
        {std::int32_t{1}, std::string("Indústria Metalúrgica São Paulo"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
        {std::int32_t{2}, std::monostate{}, 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
        {std::int32_t{3}, std::string("ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
    });
    TClientDataSet& table = Session->Table;
    const int maker = table.FindFieldIndex("Fabricante");
    ASSERT_EQ(table.RecordCount(), 3);
    // The limit counts characters, not bytes: these 20 characters take 22 bytes in UTF-8, because
    // each ú needs two.
    EXPECT_EQ(std::get<std::string>(table.ViewValue(0, maker)), "Indústria Metalúrgic");
    // An empty string, not a null: std::get would throw on a null.
    EXPECT_EQ(std::get<std::string>(table.ViewValue(1, maker)), "");
    EXPECT_EQ(std::get<std::string>(table.ViewValue(2, maker)), "ÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇÇ");
}

TEST_F(StockCopy, MissingQueryFieldIsAClearErrorAndKeepsTheTable) {
    Load({{std::int32_t{1}, std::string("A"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}}});
    ASSERT_EQ(Session->Table.RecordCount(), 1);
    try {
        // The packet has no rows, so the error must come from checking the fields and not from
        // reading a row. The row of the first load survives, which shows that the check precedes
        // the emptying of the table.
        Load({}, false);
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("FATURADO"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Session->Table.RecordCount(), 1);
    EXPECT_FALSE(Session->Figures().Copying());
}

TEST_F(StockCopy, FailingRowKeepsRowsSoFarAndTheOldTotals) {
    Load({{std::string("8"), std::string("A"), 2.0, std::int32_t{3}, 6.0, std::int64_t{1}}}, true,
         TFieldType::ftString);
    // The text code "8" converts to 8, in the normal band: 2 x 3 = 6.
    ASSERT_DOUBLE_EQ(Session->Totals().Normal, 6.0);
    std::vector<int> positions;
    // Set after the first load, so the positions belong to the failing run alone.
    Session->OnProgress = [&](int position, int) { positions.push_back(position); };
    EXPECT_THROW(Load({{std::string("1"), std::string("A"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
                       {std::string("2"), std::string("B"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
                       {std::string("abc"), std::string("C"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}},
                       {std::string("4"), std::string("D"), 1.0, std::int32_t{1}, 1.0, std::int64_t{1}}},
                      true, TFieldType::ftString),
                 Exception);
    // The old row is gone, "1" and "2" are in, the half-made row of "abc" is not kept, and "4" is
    // never reached.
    EXPECT_EQ(Session->Table.RecordCount(), 2);
    // The two copied rows would add up to 2, so the totals must be replaced only when a copy
    // completes.
    EXPECT_DOUBLE_EQ(Session->Totals().Normal, 6.0);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 3); // the bar stays at the failing row
    EXPECT_FALSE(Session->Figures().Copying());
}

} // namespace
} // namespace kalvo
