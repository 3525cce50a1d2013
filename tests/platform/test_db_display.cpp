// The texts the grid and the report show: display formats, regional dates, nulls, Booleans.
#include <gtest/gtest.h>

#include "platform/app/Application.h"
#include "platform/db/ClientDataSet.h"
#include "test_db_fixtures.h"

namespace kalvo {
namespace {

using enum TFieldType;

// Pins the application-wide format settings to the Brazilian ones around each test, then compares
// the texts that fields give for display. One test fills a column of each kind and checks the text
// both through the current record and through the view. The other sets the plain string of a field
// against its formatted display text. Both depend on the settings being in place before a text is
// asked for.
class DbDisplayText : public ::testing::Test {
protected:
    // The settings are copied before they are replaced, otherwise TearDown would put back the
    // test's own values.
    void SetUp() override {
        FSaved = Application().FormatSettings;
        Application().FormatSettings = TFormatSettings::PtBR();
    }
    // GoogleTest calls this after a failed test too, so tests that run later in the same process
    // get the settings they started with.
    void TearDown() override { Application().FormatSettings = FSaved; }

private:
    TFormatSettings FSaved;
};

TEST_F(DbDisplayText, EachKindAsTheGridShowsIt) {
    TClientDataSet ds;
    ds.FieldDefs() = {{"Money", ftFloat, 0, false, "#,###,##0.00"},
                      {"Plain", ftFloat, 0},
                      {"Int", ftInteger, 0},
                      {"IntFmt", ftInteger, 0, false, "#,##0"},
                      {"Big", ftLargeint, 0},
                      {"Dia", ftDate, 0},
                      {"Hora", ftTime, 0},
                      {"Quando", ftDateTime, 0},
                      {"Sim", ftBoolean, 0},
                      {"Nome", ftString, 10},
                      {"Foto", ftBlob, 0},
                      {"DiaFmt", ftDate, 0, false, "yyyy-mm-dd"}};
    ds.CreateDataSet();
    // Values and Texts match the field definitions by position, so a new column must be added at
    // the same place in all three. In the second row the date and time column holds a date at
    // midnight, and its text then leaves the time out.
    struct TRow {
        std::vector<TValue> Values;
        std::vector<std::string> Texts;
    } rows[] = {
        {{1234567.891, 2.5, std::int32_t{30000}, std::int32_t{1234567}, std::int64_t{1} << 40, EncodeDate(2024, 1, 31),
          EncodeTime(10, 20, 30, 0), EncodeDateTime(2024, 1, 31, 10, 20, 30, 0), true, std::string("Ação"), TBytes{1},
          EncodeDate(2024, 1, 31)},
         {"1.234.567,89", "2,5", "30000", "1.234.567", "1099511627776", "31/01/2024", "10:20:30", "31/01/2024 10:20:30",
          "True", "Ação", "(BLOB)", "2024-01-31"}},
        {{-1234.5, 0.1, std::int32_t{-5}, std::int32_t{0}, std::int64_t{0}, EncodeDate(1999, 12, 1),
          EncodeTime(0, 0, 0, 0), EncodeDate(2024, 1, 31), false, std::string(""), TBytes{}, EncodeDate(1999, 12, 1)},
         {"-1.234,50", "0,1", "-5", "0", "0", "01/12/1999", "00:00:00", "31/01/2024", "False", "", "(BLOB)",
          "1999-12-01"}},
        {{0.0, 0.0}, {"0,00", "0"}},
        {{}, {"", "", "", "", "", "", "", "", "", "", "", ""}},
    };
    for (const auto& r : rows) {
        ds.Append();
        // The loop ends at the row's own number of values, so a short row leaves its other fields
        // null. The last row sets nothing and expects twelve empty texts.
        for (std::size_t i = 0; i < r.Values.size(); ++i) ds.Fields(static_cast<int>(i)).SetValue(r.Values[i]);
        ds.Post();
        for (std::size_t i = 0; i < r.Texts.size(); ++i) {
            EXPECT_EQ(ds.Fields(static_cast<int>(i)).DisplayText(), r.Texts[i]) << ds.Fields(int(i)).FieldName();
            // RecNo counts from 1 and view rows count from 0, hence the subtraction.
            EXPECT_EQ(ds.ViewDisplayText(ds.RecNo() - 1, static_cast<int>(i)), r.Texts[i]);
        }
    }
}

TEST_F(DbDisplayText, AsStringUsesRegionalSeparatorsButNoDisplayFormat) {
    TClientDataSet ds;
    dbtest::FillStock(ds, {{30000, "Parafuso", 1234.5}});
    EXPECT_EQ(ds.FieldByName("Total").AsString(), "1234,5");
    EXPECT_EQ(ds.FieldByName("Total").DisplayText(), "1.234,50");
    EXPECT_EQ(ds.FieldByName("Codigo").AsString(), "30000");
    // FillStock sets only Codigo, Nome and Total, so this field is null and reads as an empty
    // string, not as 0.
    EXPECT_EQ(ds.FieldByName("Estoque").AsString(), "");
    EXPECT_EQ(ds.FieldByName("Total").DisplayLabel(), "Total"); // no label of its own: the name
    EXPECT_DOUBLE_EQ(ds.FieldByName("Total").AsFloat(), 1234.5);
    EXPECT_EQ(ds.FieldByName("Codigo").AsLargeInt(), 30000);
}

} // namespace
} // namespace kalvo
