// Indexes: IndexName over IndexDefs, IndexFieldNames, their errors, and the view kept right while
// rows are appended to an indexed, filtered table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/app/Exceptions.h"
#include "platform/db/ClientDataSet.h"
#include "test_db_fixtures.h"

namespace kalvo {
namespace {

using dbtest::CodesInView;
using dbtest::FillStock;

// Orders dataset views by named index definitions or by lists of field names, and checks the row
// order, the cursor and the errors. The sample rows hold ties on purpose: two names are equal, and
// the totals 10 and 30 each occur twice, so the order of equal keys is visible. Tests read an
// order by walking the cursor or by view position, which leaves the cursor alone. The append tests
// compare a view that grew post by post with the one obtained by clearing the index and setting it
// again.
std::vector<dbtest::TStockRow> Sample() {
    return {{1, "banana", 10}, {2, "Abacaxi", 30}, {3, "abacate", 10}, {4, "Caju", -1}, {5, "abacate", 30}};
}

// Descending order isn't the ascending list read backwards. Total descending gives 2, 5, 1, 3, 4,
// where a plain reversal would give 5, 2, 3, 1, 4 and turn the ties around. The descending option
// covers every field of the key: with "Total;Nome", banana comes before abacate among the rows
// with total 10.
TEST(DbIndex, IndexNameOrdersByItsDefinition) {
    struct TCase {
        std::string Fields;
        TIndexOptions Options;
        std::vector<int> Codes;
    } cases[] = {
        // Equal keys keep the order the rows were added in, both ways.
        {"Total", ixDescending, {2, 5, 1, 3, 4}},
        {"Total", 0, {4, 1, 3, 2, 5}},
        {"Nome", 0, {3, 5, 2, 1, 4}}, // letters first, case only between equal letters
        {"Nome", ixCaseInsensitive, {3, 5, 2, 1, 4}},
        {"Nome", ixCaseInsensitive | ixDescending, {4, 1, 2, 3, 5}},
        {"Total;Nome", ixDescending, {2, 5, 1, 3, 4}},
        {"Codigo", ixDescending | ixPrimary | ixUnique, {5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        // A new dataset for each case lets the name IDX be defined again without meeting the
        // previous definition.
        TClientDataSet ds("cd_Dados");
        FillStock(ds, Sample());
        ds.IndexDefs().Add("IDX", c.Fields, c.Options);
        ds.SetIndexName("IDX");
        EXPECT_EQ(CodesInView(ds), c.Codes) << c.Fields << " " << int(c.Options);
        EXPECT_EQ(ds.IndexName(), "IDX");
    }
}

// In UTF-8 the accented capitals begin with a byte above all ASCII letters, so a byte comparison
// would put both accented names after Zinco. Here they sort among the words with the same base
// letters.
TEST(DbIndex, TextKeysSortAsTheReadersLanguage) {
    // Letters first, then accents, then case: not the byte order "Milionario, Zinco, abacaxi, ...".
    const std::vector<dbtest::TStockRow> rows = {
        {1, "Milionario", 1},  {2, "Zinco", 1}, {3, "abacaxi", 1}, {4, "\xC3\x81gua mineral", 1},
        {5, "\xC3\x89ter", 1}, {6, "agua", 1},  {7, "AGUA", 1},
    };
    // The two descending cases differ only in rows 6 and 7. With case counted, agua and AGUA are
    // different keys and change places, but without it they are equal and stay in the order they
    // were added.
    struct TCase {
        TIndexOptions Options;
        std::vector<int> Codes;
    } cases[] = {
        {0, {3, 6, 7, 4, 5, 1, 2}},
        {ixDescending, {2, 1, 5, 4, 7, 6, 3}},
        {ixCaseInsensitive, {3, 6, 7, 4, 5, 1, 2}}, // agua = AGUA: the order they came in
        {ixCaseInsensitive | ixDescending, {2, 1, 5, 4, 6, 7, 3}},
    };
    for (const auto& c : cases) {
        TClientDataSet ds;
        FillStock(ds, rows);
        ds.IndexDefs().Add("IDX_Nome", "Nome", c.Options);
        ds.SetIndexName("IDX_Nome");
        EXPECT_EQ(CodesInView(ds), c.Codes) << int(c.Options);
    }
}

TEST(DbIndex, IndexFieldNamesIsAscendingOverSeveralFields) {
    TClientDataSet ds;
    FillStock(ds, Sample());
    // Total decides first and Nome only breaks its ties: within total 10, abacate (3) comes before
    // banana (1), and within 30, abacate (5) before Abacaxi (2).
    ds.SetIndexFieldNames("Total;Nome");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{4, 3, 1, 5, 2}));
    ds.SetIndexFieldNames(" nome ; CODIGO "); // blanks around the names are not part of them
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{3, 5, 2, 1, 4}));
    // An empty list removes the index, and the view goes back to the order in which the rows were
    // added.
    ds.SetIndexFieldNames("");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(DbIndex, NullIsTheLowestValue) {
    TClientDataSet ds;
    FillStock(ds, {{1, "b", 2}, {2, "a", 1}});
    // This row gets only a code, so both its Nome and its Total are null.
    ds.Append();
    ds.FieldByName("Codigo").SetAsInteger(3);
    ds.Post();
    ds.SetIndexFieldNames("Total");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{3, 2, 1}));
    ds.SetIndexFieldNames("Nome");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{3, 2, 1}));
    // Being the lowest value, the null moves to the end when the order is descending.
    ds.IndexDefs().Add("D", "Total", ixDescending);
    ds.SetIndexName("D");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{1, 2, 3}));
}

TEST(DbIndex, SettingOneClearsTheOther) {
    TClientDataSet ds;
    FillStock(ds, Sample());
    ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
    ds.SetIndexFieldNames("Nome");
    ds.SetIndexName("IDX_Total");
    EXPECT_EQ(ds.IndexFieldNames(), "");
    ds.SetIndexFieldNames("Codigo");
    EXPECT_EQ(ds.IndexName(), "");
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(DbIndex, ErrorsNameTheFieldAndLeaveTheOrderAlone) {
    TClientDataSet ds("cd_Dados");
    ds.FieldDefs() = dbtest::StockFields();
    ds.FieldDefs().push_back({"Foto", TFieldType::ftBlob, 0});
    ds.FieldDefs().push_back({"Obs", TFieldType::ftMemo, 0});
    ds.CreateDataSet();
    // Adding a definition doesn't check its field. The error comes only when the index is chosen,
    // so all three bad definitions can be added here.
    ds.IndexDefs().Add("IDX_Xis", "Xis", 0);
    ds.IndexDefs().Add("IDX_Foto", "Foto", 0);
    ds.IndexDefs().Add("IDX_Obs", "Obs", 0);
    struct TCase {
        // Each case fills either IndexName or FieldNames, and the empty one tells the loop which
        // setter to call.
        std::string IndexName, FieldNames, Message;
    } cases[] = {
        {"IDX_Xis", "", "cd_Dados: Campo 'Xis' não encontrado"},
        {"IDX_Nada", "", "cd_Dados: Índice 'IDX_Nada' não encontrado"},
        {"IDX_Foto", "", "cd_Dados: Não é possível indexar o campo 'Foto'"},
        {"IDX_Obs", "", "cd_Dados: Não é possível indexar o campo 'Obs'"},
        {"", "Nome;Xis", "cd_Dados: Campo 'Xis' não encontrado"},
    };
    for (const auto& c : cases) {
        try {
            if (!c.IndexName.empty())
                ds.SetIndexName(c.IndexName);
            else
                ds.SetIndexFieldNames(c.FieldNames);
            ADD_FAILURE() << "no error for " << c.IndexName << c.FieldNames;
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
        // A refused setter leaves both properties as they were, so the failed name must not show
        // up here.
        EXPECT_EQ(ds.IndexName(), "");
        EXPECT_EQ(ds.IndexFieldNames(), "");
    }
}

TEST(DbIndex, AnIndexSetWhileClosedWithoutFieldsIsCheckedAtOpen) {
    TClientDataSet ds("q");
    // The dataset has no fields yet, so there is nothing to check the name against and the setter
    // accepts it.
    ds.SetIndexFieldNames("Xis");
    TClientDataSet src;
    FillStock(src, Sample());
    // SetData opens the dataset, and this is where the unknown field is found.
    EXPECT_THROW(ds.SetData(src.Data()), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    ds.SetIndexFieldNames("Nome");
    // No data is passed again: the rows given to the failed SetData are still held, and a valid
    // index is enough to open them.
    ds.Open();
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{3, 5, 2, 1, 4}));
}

TEST(DbIndex, TheIndexOutlivesEmptyingAndOrdersNewRows) {
    TClientDataSet ds;
    FillStock(ds, Sample());
    ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
    ds.SetIndexName("IDX_Total");
    // Only the rows go. The definition and the chosen index stay and order the rows added next.
    ds.EmptyDataSet();
    for (auto [code, total] : {std::pair{1, 5.0}, {2, 50.0}, {3, 5.0}, {4, 7.5}}) {
        ds.Append();
        ds.FieldByName("Codigo").SetAsInteger(code);
        ds.FieldByName("Total").SetAsFloat(total);
        ds.Post();
        // The cursor must follow the row to its place in the index: code 2 with total 50 goes to
        // the top, not to the end where it was appended.
        EXPECT_EQ(ds.FieldByName("Codigo").AsInteger(), code); // cursor on the posted row
    }
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{2, 4, 1, 3}));
}

// Rows appended one by one to an indexed, filtered table give the same view as rebuilding it.
TEST(DbIndex, AppendingToAnIndexedFilteredTableMatchesARebuild) {
    // The fixed seed gives the same rows on every run of a build, so a failure can be repeated.
    std::mt19937 rng(7);
    // Codes from -100 to -1 and from 30000 to 39999 pass the filter, about one draw in six. With
    // only 21 possible totals, many rows share a key and test the order of ties.
    std::uniform_int_distribution<int> code(-100, 60000), total(0, 20);
    TClientDataSet ds;
    ds.FieldDefs() = dbtest::StockFields();
    ds.CreateDataSet();
    ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
    ds.SetIndexName("IDX_Total");
    ds.SetFilter("(Codigo >= 30000) and (Codigo < 40000) or Codigo < 0");
    ds.SetFiltered(true);
    for (int i = 0; i < 400; ++i) {
        ds.Append();
        ds.FieldByName("Codigo").SetAsInteger(code(rng));
        // Every seventh row, starting with the first, keeps a null Total, so nulls are also placed
        // among the ordered rows.
        if (i % 7 != 0) ds.FieldByName("Total").SetAsFloat(total(rng) / 2.0);
        ds.Post();
    }
    std::vector<int> incremental;
    // Row ids are compared rather than field values, because swapped rows with equal totals would
    // otherwise go unnoticed.
    for (int i = 0; i < ds.RecordCount(); ++i) incremental.push_back(ds.ViewRowId(i));
    // Going through the unindexed view makes the second call order the rows from scratch instead
    // of starting from the view under test.
    ds.SetIndexName("");
    ds.SetIndexName("IDX_Total");
    std::vector<int> rebuilt;
    for (int i = 0; i < ds.RecordCount(); ++i) rebuilt.push_back(ds.ViewRowId(i));
    EXPECT_EQ(incremental, rebuilt);
    // Two empty or tiny views would agree without proving anything, so the test stops if too few
    // rows passed the filter.
    ASSERT_GT(rebuilt.size(), 10u);
    // And the order is right: totals never rise, nulls last, ties in insertion order.
    for (std::size_t i = 1; i < rebuilt.size(); ++i) {
        // Column 7 is Total, counted from 0 in StockFields. Moving a field in that list changes
        // this number.
        TValue a = ds.Data().Get(rebuilt[i - 1], 7), b = ds.Data().Get(rebuilt[i], 7);
        // Once a null appears, every later total must be null as well.
        if (IsNull(a)) {
            EXPECT_TRUE(IsNull(b));
        } else if (!IsNull(b) && std::get<double>(a) == std::get<double>(b)) {
            // Row ids grow in the order of appending, so a smaller id first means that the tie
            // kept its order.
            EXPECT_LT(rebuilt[i - 1], rebuilt[i]);
        } else if (!IsNull(b)) {
            EXPECT_GT(std::get<double>(a), std::get<double>(b));
        }
    }
}

// Posted rows wait to be placed until the view is read; reading between posts (the grid, RecNo)
// must give the same order and cursor as placing every row at its post, for the numeric fast path
// and the general comparator alike, and with rows already placed before the posts.
TEST(DbIndex, ReadsBetweenPostsSeeTheOrderOfAnEagerInsert) {
    struct TCase {
        const char* Name;
        std::string Fields;
        TIndexOptions Options;
        int ReadEvery; // posts between two reads of the view; 0 = no read until the end
    } cases[] = {
        {"money descending, read after each post", "Total", ixDescending, 1},
        {"money descending, read now and then", "Total", ixDescending, 7},
        {"name and money, read after each post", "Nome;Total", ixCaseInsensitive, 1},
        {"name and money, read now and then", "Nome;Total", ixCaseInsensitive | ixDescending, 5},
        {"name and money, read at the end", "Nome;Total", 0, 0},
    };
    // Several names differ only in case, so the cases that ignore case get many equal names and
    // the total has to decide.
    const char* names[] = {"caju", "Abacate", "abacate", "BANANA", "banana"};
    for (const auto& c : cases) {
        // Each case starts again from the same seed, so all of them see the same sequence of
        // draws.
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(0, 4), total(0, 6);
        TClientDataSet ds;
        FillStock(ds, Sample());
        ds.IndexDefs().Add("IDX", c.Fields, c.Options);
        ds.SetIndexName("IDX");
        for (int i = 0; i < 120; ++i) {
            const int code = 100 + i;
            ds.Append();
            ds.FieldByName("Codigo").SetAsInteger(code);
            ds.FieldByName("Nome").SetAsString(names[pick(rng)]);
            if (i % 9 != 0) ds.FieldByName("Total").SetAsFloat(total(rng) * 2.5);
            ds.Post();
            // Zero is tested first, which also keeps it from being used as a divisor. A value of 7
            // reads after posts 0, 7, 14 and so on, leaving up to seven posts to be placed at one
            // read.
            if (c.ReadEvery == 0 || i % c.ReadEvery != 0) continue;
            ASSERT_EQ(ds.FieldByName("Codigo").AsInteger(), code) << c.Name << " post " << i;
            // The five sample rows have ids 0 to 4, so post number i has id 5 + i.
            ASSERT_EQ(ds.ViewRowId(ds.RecNo() - 1), 5 + i) << c.Name << " post " << i;
        }
        // This must come before CodesInView, which walks the cursor to the end. The last code is
        // 100 + 119.
        EXPECT_EQ(ds.FieldByName("Codigo").AsInteger(), 219) << c.Name; // the last posted row
        const std::vector<int> incremental = CodesInView(ds);
        ds.SetIndexName("");
        ds.SetIndexName("IDX");
        EXPECT_EQ(incremental, CodesInView(ds)) << c.Name;
    }
}

TEST(DbIndex, ChangingTheOrderKeepsTheCurrentRow) {
    TClientDataSet ds;
    FillStock(ds, Sample());
    // Without an index, record 4 is the fourth row added. By name the same row comes last, so its
    // number becomes 5 while the cursor stays on it.
    ds.SetRecNo(4); // Caju
    ds.SetIndexFieldNames("Nome");
    EXPECT_EQ(ds.FieldByName("Nome").AsString(), "Caju");
    EXPECT_EQ(ds.RecNo(), 5);
    ds.SetFilter("Codigo <> 4");
    ds.SetFiltered(true); // the row is gone: first row
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(ds.FieldByName("Nome").AsString(), "abacate");
}

TEST(DbIndex, ViewAccessReadsWithoutMovingTheCursor) {
    TClientDataSet ds;
    FillStock(ds, Sample());
    ds.SetIndexFieldNames("Codigo");
    ds.IndexDefs().Add("IDX_Total", "Total", ixDescending);
    ds.SetIndexName("IDX_Total");
    ds.SetRecNo(3);
    // By total descending the codes are 2, 5, 1, 3, 4. The argument is a position in that order
    // and the result is the row's number in the table, both counted from 0.
    EXPECT_EQ(ds.ViewRowId(0), 1); // Abacaxi, 30, added second
    EXPECT_EQ(std::get<std::int32_t>(ds.ViewValue(1, 0)), 5);
    EXPECT_EQ(ds.ViewDisplayText(4, 1), "Caju");
    EXPECT_EQ(ds.RecNo(), 3);
    // Five rows make 0 to 4 the valid positions, so 5 is the first one past the end.
    EXPECT_THROW(ds.ViewRowId(5), EDatabaseError);
    EXPECT_THROW(ds.ViewRowId(-1), EDatabaseError);
    // The stock table has eleven fields, numbered 0 to 10.
    EXPECT_THROW(ds.ViewDisplayText(0, 11), EDatabaseError);
}

} // namespace
} // namespace kalvo
