// The filter language: the screen's band texts, precedence, nulls, literals and the errors.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/app/Exceptions.h"
#include "platform/db/ClientDataSet.h"
#include "test_db_fixtures.h"

namespace kalvo {
namespace {

using dbtest::CodesInView;
using dbtest::FillStock;

// Codes at every band edge, negative included.
std::vector<dbtest::TStockRow> BandRows() {
    return {{-5, "neg", 0},  {0, "zero", 0},  {29999, "n", 0}, {30000, "a", 0},
            {39999, "b", 0}, {40000, "c", 0}, {49999, "d", 0}, {50000, "e", 0}};
}

// The rows sit on both sides of each limit, such as 29999 and 30000, so a comparison that takes or
// loses its own limit changes the expected codes.
TEST(DbFilter, ScreenBandTextsSelectTheirBands) {
    const std::string normal = "(Codigo < 30000)";
    const std::string b30 = "(Codigo >= 30000) and (Codigo < 40000)";
    const std::string b40 = "(Codigo >= 40000) and (Codigo < 50000)";
    // The leading "or" lets this piece follow any first condition, and the outer parentheses keep
    // its two limits together as one band.
    const std::string or30 = " or ((Codigo >= 30000) and (Codigo < 40000))";
    const std::string or40 = " or ((Codigo >= 40000) and (Codigo < 50000))";
    struct TCase {
        std::string Filter;
        std::vector<int> Codes;
    } cases[] = {
        {normal + or30 + or40, {-5, 0, 29999, 30000, 39999, 40000, 49999}},
        {normal + or30, {-5, 0, 29999, 30000, 39999}},
        {normal + or40, {-5, 0, 29999, 40000, 49999}},
        {normal, {-5, 0, 29999}},
        // Only correct when "and" binds tighter than "or".
        {b30 + or40, {30000, 39999, 40000, 49999}},
        {b30, {30000, 39999}},
        {b40, {40000, 49999}},
        {"Codigo < 0", {-5}},
    };
    TClientDataSet ds("cd_Dados");
    FillStock(ds, BandRows());
    for (const auto& c : cases) {
        // Filtering is off while the text changes, so each case starts from the full view and is
        // applied by the switch back on.
        ds.SetFiltered(false);
        ds.SetFilter(c.Filter);
        ds.SetFiltered(true);
        // No index is set, so the codes must also come in the order the rows were added.
        EXPECT_EQ(CodesInView(ds), c.Codes) << c.Filter;
        EXPECT_EQ(ds.RecordCount(), static_cast<int>(c.Codes.size()));
    }
    ds.SetFiltered(false); // the text stays, the rows all show again
    EXPECT_EQ(ds.RecordCount(), 8);
    EXPECT_EQ(ds.Filter(), "Codigo < 0");
}

// String comparison here follows the exact characters and not the language order that indexes use:
// "ana" passes Nome > 'B' because lower case letters come after upper case ones. A null operand
// makes a comparison fail whatever the operator, so row 5 shows up only where the condition
// doesn't compare its null fields.
TEST(DbFilter, OperatorsLiteralsAndNulls) {
    TClientDataSet ds;
    FillStock(ds, {{1, "O'Brien", 1.5}, {2, "Ana", 2.0}, {3, "ana", -0.5}, {4, "Zé", 2.0}});
    ds.Append();
    ds.FieldByName("Codigo").SetAsInteger(5); // Nome and Total null
    ds.Post();
    // "not" takes in the whole comparison after it: "not (Codigo = 1) and not Codigo > 3" drops 1,
    // then 4 and 5, and leaves 2 and 3. In "Codigo > Total" row 2 fails because 2 equals 2.0, and
    // row 5 fails because its Total is null.
    struct TCase {
        std::string Filter;
        std::vector<int> Codes;
    } cases[] = {
        {"Nome = 'O''Brien'", {1}},
        {"Nome = 'Ana'", {2}},        // strings compare exactly
        {"Nome <> 'Ana'", {1, 3, 4}}, // a null is neither equal nor different
        {"Nome > 'B'", {1, 3, 4}},
        {"Nome = 'Zé'", {4}},
        {"Total = 2", {2, 4}}, // integer literal against a float field
        {"Total < 0", {3}},
        {"Total >= -0.5 AND Total <= 1.5", {1, 3}},
        {"Total = 1.5e0", {1}},
        {"Codigo != 2 and codigo <= 3", {1, 3}},
        {"not (Codigo = 1) and not Codigo > 3", {2, 3}},
        {"Nome is null", {5}},
        {"Nome IS NOT NULL and Total is not null", {1, 2, 3, 4}},
        {"not Nome is null", {1, 2, 3, 4}},
        {"(((Codigo = 1)))", {1}},
        {"Codigo = 1 or Codigo = 2 and Codigo = 3", {1}}, // and first
        {"(Codigo = 1 or Codigo = 2) and Codigo = 2", {2}},
        {"3 > Codigo", {1, 2}}, // literal on the left
        {"[Codigo] = 4", {4}},
        {"Codigo = '4'", {4}}, // numeric text against a number
        {"Codigo = 2.5", {}},  // a float literal never equals an integer by rounding
        {"Codigo < 2.5", {1, 2}},
        {"Total = Total", {1, 2, 3, 4}}, // field against field; nulls fail
        {"Codigo > Total", {3, 4}},
        {"1 = 1", {1, 2, 3, 4, 5}},
        {"true", {1, 2, 3, 4, 5}},
        {"   ", {1, 2, 3, 4, 5}}, // blank: no filter
    };
    for (const auto& c : cases) {
        ds.SetFiltered(false);
        ds.SetFilter(c.Filter);
        ds.SetFiltered(true);
        EXPECT_EQ(CodesInView(ds), c.Codes) << c.Filter;
    }
}

// A double can't tell 2^53 + 1 from 2^53. If the filter compared through doubles, the equality on
// 9007199254740993 would find both rows instead of one, and "greater than 9007199254740992" would
// find none.
TEST(DbFilter, IntegerComparisonsAreExactAtTheLimits) {
    TClientDataSet ds;
    ds.FieldDefs() = {{"I", TFieldType::ftInteger, 0}, {"L", TFieldType::ftLargeint, 0}};
    ds.CreateDataSet();
    const std::int64_t big = 9007199254740993; // 2^53 + 1: not a double
    // The lowest 32-bit value is written as a subtraction because 2147483648 doesn't fit an int
    // before the minus sign is applied.
    for (auto [i, l] : {std::pair<std::int32_t, std::int64_t>{2147483647, big}, {-2147483647 - 1, big - 1}}) {
        ds.Append();
        ds.FieldByName("I").SetAsInteger(i);
        ds.FieldByName("L").SetAsLargeInt(l);
        ds.Post();
    }
    // The literal 2147483648 is one above the 32-bit range, so it has to be read as a wider
    // integer for both rows to be below it.
    struct TCase {
        std::string Filter;
        int Count;
    } cases[] = {
        {"I = 2147483647", 1},       {"I = -2147483648", 1},      {"I < 2147483648", 2},
        {"L = 9007199254740993", 1}, {"L > 9007199254740992", 1}, {"L < 9007199254740993", 1},
    };
    for (const auto& c : cases) {
        ds.SetFiltered(false);
        ds.SetFilter(c.Filter);
        ds.SetFiltered(true);
        EXPECT_EQ(ds.RecordCount(), c.Count) << c.Filter;
    }
}

// Positions start at 1. When the text ends too early, the position is the one just past its last
// character: "Codigo <" has 8 characters and reports 9. An unclosed string reports its opening
// quote, and a literal of the wrong type reports where the literal starts.
TEST(DbFilter, BadExpressionsNameThePosition) {
    struct TCase {
        std::string Filter;
        std::string Position; // "posição N" expected in the message
    } cases[] = {
        {"Codigo <", "posição 9"},         {"Codigo < 30000 and", "posição 19"},
        {"(Codigo < 30000", "posição 16"}, {"Codigo < 30000)", "posição 15"},
        {"Codigo 30000", "posição 8"},     {"Xis = 1", "posição 1"},
        {"Nome = 'abc", "posição 8"},      {"Nome = 5", "posição 8"},
        {"Codigo = 'abc'", "posição 10"},  {"Codigo # 1", "posição 8"},
        {"Codigo is 1", "posição 11"},     {"Nome = 'ção' and", "posição 17"}, // characters, not bytes, are counted
        {"Ação = 1", "posição 1"},         {"Codigo = 12abc", "posição 12"},
    };
    TClientDataSet ds("cd_Dados");
    FillStock(ds, {{1, "a", 0}, {2, "b", 0}});
    // With filtering already on and the dataset open, SetFilter itself has to raise the error.
    ds.SetFiltered(true);
    for (const auto& c : cases) {
        try {
            ds.SetFilter(c.Filter);
            // Reached only when nothing was thrown. It records the failure and lets the remaining
            // texts run.
            ADD_FAILURE() << "no error for " << c.Filter;
        } catch (const EFilterError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find(c.Position), std::string::npos) << c.Filter << " -> " << msg;
            // A reverse search from position 0 can match only at the very start, so this checks
            // that the message begins with the dataset's name.
            EXPECT_EQ(msg.rfind("cd_Dados: ", 0), 0u) << msg;
        }
        // A rejected text changes nothing: every row still shows.
        EXPECT_EQ(ds.RecordCount(), 2) << c.Filter;
        // Filter() still gives the text from before the refused call, which is empty here.
        EXPECT_EQ(ds.Filter(), "");
    }
}

TEST(DbFilter, FilterSetWhileClosedAppliesAtOpenAndSurvivesNewRows) {
    TClientDataSet ds;
    FillStock(ds, BandRows());
    ds.Close();
    // The lower case name also shows that field names match without regard to case.
    ds.SetFilter("codigo >= 40000");
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{40000, 49999, 50000}));
    // Emptying removes the rows but keeps the filter in force, so the row with code 10 is stored
    // below without showing in the view.
    ds.EmptyDataSet();
    for (int code : {10, 45000, 41000}) {
        ds.Append();
        ds.FieldByName("Codigo").SetAsInteger(code);
        ds.Post();
    }
    EXPECT_EQ(CodesInView(ds), (std::vector<int>{45000, 41000}));
    // Data() is the whole table, hidden rows included, so it counts three where the view shows
    // two.
    EXPECT_EQ(ds.Data().RowCount(), 3u);
}

TEST(DbFilter, BadFilterAtOpenRaisesAndLeavesTheDatasetClosed) {
    TClientDataSet ds;
    FillStock(ds, BandRows());
    ds.Close();
    // A closed dataset takes the text without complaint, and the error comes from Open instead.
    ds.SetFilter("Codigo <");
    ds.SetFiltered(true);
    EXPECT_THROW(ds.Open(), EFilterError);
    EXPECT_FALSE(ds.Active());
    // With filtering off the bad text isn't applied, so Open succeeds. All eight rows are back, as
    // neither Close nor the failed Open discards them.
    ds.SetFiltered(false);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 8);
}

TEST(DbFilter, DateAndBooleanFields) {
    TClientDataSet ds;
    ds.FieldDefs() = {
        {"Id", TFieldType::ftInteger, 0}, {"Dia", TFieldType::ftDate, 0}, {"Ativo", TFieldType::ftBoolean, 0}};
    ds.CreateDataSet();
    int id = 0;
    for (auto [y, m, d, on] : {std::tuple{2024, 1, 31, true}, {2024, 2, 1, false}, {2023, 12, 31, true}}) {
        ds.Append();
        ds.FieldByName("Id").SetAsInteger(++id);
        ds.FieldByName("Dia").SetAsDateTime(EncodeDate(y, m, d));
        ds.FieldByName("Ativo").SetAsBoolean(on);
        ds.Post();
    }
    // Date literals are strings in year-month-day order, and a Boolean field can stand alone as a
    // condition. The last case keeps only the third row, the one that is both active and dated
    // 2023.
    struct TCase {
        std::string Filter;
        int Count;
    } cases[] = {
        {"Dia >= '2024-01-01'", 2}, {"Dia = '2024-02-01'", 1}, {"Ativo", 2},
        {"not Ativo", 1},           {"Ativo = false", 1},      {"Ativo and Dia < '2024-01-01'", 1},
    };
    for (const auto& c : cases) {
        ds.SetFiltered(false);
        ds.SetFilter(c.Filter);
        ds.SetFiltered(true);
        EXPECT_EQ(ds.RecordCount(), c.Count) << c.Filter;
    }
    ds.SetFiltered(false);
    // Filtering must be on here for SetFilter to raise the error at once, as it would be put off
    // on a closed dataset.
    ds.SetFiltered(true);
    // There is no month 31, so the text is no date whether the day or the month is read first.
    EXPECT_THROW(ds.SetFilter("Dia = '31/31/2024'"), EFilterError);
}

} // namespace
} // namespace kalvo
