// The stock export: the current view of the screen table to XLSX, read back by openpyxl (a reader
// of its own, not ours), and to CSV; progress, and what a failed export leaves.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "data/DataSetHelpers.h"
#include "platform/app/Exceptions.h"
#include "stock/StockExport.h"
#include "stock/StockRules.h"
#include "tests/stock/StockFixture.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// What openpyxl sees in a workbook: the facts read_workbook.py prints.
struct TWorkbookView {
    std::string Sheets, Freeze, Filter;
    std::map<std::string, double> Widths; // by column letter
    // The defaults describe a cell that is absent from the workbook: no kind, no format, no value.
    struct TCell {
        std::string Kind;
        bool Bold = false;
        std::string Format, Value;
    };
    std::map<std::pair<int, int>, TCell> Cells; // by (row, column), 1-based

    // A lookup with find keeps the map unchanged, and a missing cell gives one shared empty cell.
    // That lets the expectation {5, 4, "", "", ""} be checked like the others.
    const TCell& At(int row, int col) const {
        static const TCell empty;
        auto it = Cells.find({row, col});
        return it == Cells.end() ? empty : it->second;
    }
};

TWorkbookView ReadWorkbook(const std::string& path) {
    const testsupport::TShellRun facts = stocktest::ReadWorkbookFacts(path);
    EXPECT_NE(facts.ExitCode, -1) << "python3 did not run";
    EXPECT_EQ(facts.ExitCode, 0) << facts.Output;
    const std::string& out = facts.Output;
    TWorkbookView view;
    std::stringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::stringstream words(line);
        std::string what;
        words >> what;
        if (what == "sheets") words >> view.Sheets;
        if (what == "freeze") words >> view.Freeze;
        if (what == "filter") words >> view.Filter;
        if (what == "width") {
            std::string letter;
            double width = 0;
            words >> letter >> width;
            view.Widths[letter] = width;
        }
        if (what == "cell") {
            int row = 0, col = 0, bold = 0;
            TWorkbookView::TCell cell;
            words >> row >> col >> cell.Kind >> bold;
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, 1);
            const std::size_t bar = rest.find('|');
            cell.Format = rest.substr(0, bar);
            cell.Value = rest.substr(bar + 1);
            cell.Bold = bold != 0;
            view.Cells[{row, col}] = cell;
        }
    }
    return view;
}

// 9007199254740991: up to here a double holds all whole numbers exactly.
constexpr std::int64_t Exact53 = (std::int64_t{1} << 53) - 1;
// 4611686018427387905: a double would round it to ...904, so a detour through floating point shows
// in the last digit.
constexpr std::int64_t Beyond53 = (std::int64_t{1} << 62) + 1;

class StockExport : public ::testing::Test {
protected:
    // Fills the table in an order that differs from the expected view. Without code 102 the totals
    // are 25, 0.3, 2469135.782 and 0, so the sorted view reads -5, 101, 30001, 40000.
    void SetUp() override {
        CreateScreenTable(Table, Fields);
        struct TRow {
            int Codigo;
            const char* Nome;
            double Fabrica; // NaN: null
            int Estoque;
            std::int64_t Vendido;
        };
        const TRow rows[] = {
            {101, "Água sanitária 1L", 2.5, 10, 7},
            {30001, "Parafuso; \"fino\"", 0.1, 3, Exact53},
            {-5, "Código negativo", 1234567.891, 2, Beyond53},
            {40000, "Sem preço", std::nan(""), 4, 0},
            {102, "Fora do filtro", 99, 1, 1},
        };
        for (const TRow& r : rows) {
            Table.Append();
            Table.Fields(Fields.Codigo.Index()).SetAsInteger(r.Codigo);
            Table.Fields(Fields.Nome.Index()).SetAsString(r.Nome);
            Table.Fields(Fields.Tipo.Index()).SetAsString("Limpeza");
            Table.Fields(Fields.Fabricante.Index()).SetAsString("Fábrica São João");
            Table.Fields(Fields.Cor.Index()).SetAsString("AZL");
            // Leaving the field unset keeps the price null. The Total below gets 0 instead of NaN,
            // which places this row last in the descending sort.
            if (!std::isnan(r.Fabrica)) Table.Fields(Fields.Fabrica.Index()).SetAsFloat(r.Fabrica);
            Table.Fields(Fields.Estoque.Index()).SetAsInteger(r.Estoque);
            Table.Fields(Fields.Total.Index()).SetAsFloat(std::isnan(r.Fabrica) ? 0 : r.Fabrica * r.Estoque);
            Table.Fields(Fields.Vendido.Index()).SetAsLargeInt(r.Vendido);
            Table.Fields(Fields.Lucratividade.Index()).SetAsFloat(-0.5);
            Table.Fields(Fields.Faturado.Index()).SetAsFloat(3);
            Table.Post();
        }
        // The view: one row filtered out, sorted by Total descending, as the screen leaves it.
        Table.SetFilter("Codigo <> 102");
        Table.SetFiltered(true);
        SortDataSet(Table, "Total", TitleSortOptions("Total"));
        // The columns the user sees: Cor hidden, Estoque before Nome.
        for (const char* name : {"Codigo", "Estoque", "Nome", "Fabrica", "Total", "Vendido"})
            Columns.push_back({Table.FindFieldIndex(name), name});
        // Set by hand and unlike the sums of the rows (101 and -5 alone exceed 25.5), so the tests
        // show that the export prints the totals it is given.
        Totals = {25.5, 0.3, 0};
    }

    // Progress stays unset here; a test that needs it sets it on the returned object.
    TStockExport Export() { return {Table, Columns, Totals, {}}; }

    testsupport::TTempDir Folder{"kalvo-export"};
    TClientDataSet Table{"cd_Dados"};
    TScreenTableFields Fields;
    std::vector<TExportColumn> Columns;
    TBandTotals Totals;
};

// Sheet columns A to F are Codigo, Estoque, Nome, Fabrica, Total and Vendido. Row 1 holds the
// titles, rows 2 to 5 the view, row 6 nothing, and rows 7 to 10 the totals.
TEST_F(StockExport, XlsxHoldsTheViewWithNumbersFormatsAndTotals) {
    const std::string path = Folder.File("estoque.xlsx");
    WriteStockXlsx(path, Export());
    const TWorkbookView book = ReadWorkbook(path);

    EXPECT_EQ(book.Sheets, "Estoque");
    EXPECT_EQ(book.Freeze, "A2");
    EXPECT_EQ(book.Filter, "A1:F5"); // the title row and the four rows of the view
    for (int c = 1; c <= 6; ++c) {
        EXPECT_TRUE(book.At(1, c).Bold) << c;
        EXPECT_EQ(book.At(1, c).Value, Columns[std::size_t(c - 1)].Title);
    }
    // Rows in the view's order (Total descending), every kind of cell as a reader sees it.
    struct TExpected {
        int Row, Col;
        const char* Kind;
        const char* Format;
        const char* Value;
    };
    // Kind "n" is a number and "s" is text. Exact53 stays a number while Beyond53 turns into text.
    // The last total is 25.5 + 0.3 + 0 = 25.8.
    const TExpected cells[] = {
        {2, 1, "n", "General", "-5"},
        {2, 2, "n", "General", "2"},
        {2, 3, "s", "General", "Código negativo"},
        {2, 4, "n", "#,##0.00", "1234567.891"},
        {2, 6, "s", "General", "4611686018427387905"}, // beyond a double's exact integers: the digits
        {3, 1, "n", "General", "101"},
        {3, 3, "s", "General", "Água sanitária 1L"},
        {3, 5, "n", "#,##0.00", "25"},
        {4, 3, "s", "General", "Parafuso; \"fino\""},
        {4, 6, "n", "General", "9007199254740991"},
        {5, 1, "n", "General", "40000"},
        {5, 4, "", "", ""}, // a null price stays an empty cell
        {7, 1, "s", "General", "Total Normal:"},
        {7, 2, "n", "#,##0.00", "25.5"},
        {8, 1, "s", "General", "Total 30.000:"},
        {10, 1, "s", "General", "Total Geral:"},
        {10, 2, "n", "#,##0.00", "25.8"},
    };
    for (const TExpected& e : cells) {
        SCOPED_TRACE(std::to_string(e.Row) + "," + std::to_string(e.Col));
        const auto& cell = book.At(e.Row, e.Col);
        EXPECT_EQ(cell.Kind, e.Kind);
        EXPECT_EQ(cell.Format, e.Format);
        EXPECT_EQ(cell.Value, e.Value);
    }
    EXPECT_TRUE(book.At(10, 1).Bold);
    // Counting the keys proves that the cell is absent; At would give an empty cell without
    // telling why.
    EXPECT_EQ(book.Cells.count({6, 1}), 0u); // a blank row between the list and the totals
    EXPECT_EQ(book.Cells.count({2, 7}), 0u); // hidden columns stay out
    // Widths fit the longest text of each column, not a fixed default.
    EXPECT_GE(book.Widths.at("C"), 17.0);
    EXPECT_LT(book.Widths.at("B"), book.Widths.at("C"));
    // Beyond53 has 19 digits, the longest text in its column.
    EXPECT_GE(book.Widths.at("F"), 19.0);
}

// Under the C library's pt_BR locale (Qt sets it from the environment for the screen), where
// printf writes "2,5", every number of the workbook still reads back as written.
TEST_F(StockExport, XlsxNumbersDoNotFollowTheCLibrarysLocale) {
    const std::string locales = Folder.File("locale");
    std::filesystem::create_directories(locales);
    if (std::system(("localedef -i pt_BR -f UTF-8 '" + locales + "/pt_BR.UTF-8' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "localedef could not build pt_BR";
    const std::string path = Folder.File("pt_BR.xlsx");
    {
        setenv("LOCPATH", locales.c_str(), 1);
        const std::string before = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 2.5);
        const std::string printed = probe;
        WriteStockXlsx(path, Export());
        std::setlocale(LC_ALL, before.c_str());
        unsetenv("LOCPATH");
        ASSERT_EQ(printed, "2,5") << "the locale did not take";
    }
    const TWorkbookView book = ReadWorkbook(path);
    EXPECT_EQ(book.At(2, 4).Value, "1234567.891");
    EXPECT_EQ(book.At(4, 4).Value, "0.1");
    EXPECT_EQ(book.At(10, 2).Value, "25.8");
    EXPECT_GE(book.Widths.at("C"), 17.0);
}

// Prices and totals are rounded to two places with a decimal comma: 2469135.782 becomes
// 2469135,78. A null price is an empty field. A text with a semicolon or quotes is quoted and its
// inner quotes are doubled.
TEST_F(StockExport, CsvHoldsTheSameViewForBrazilianSpreadsheets) {
    std::vector<std::pair<int, int>> progress;
    TStockExport data = Export();
    data.Progress = [&](int done, int total) { progress.push_back({done, total}); };
    std::ostringstream out;
    WriteStockCsv(out, data);
    // The byte order mark is a literal of its own because C is a hex digit: joined to "Codigo",
    // the escape \xBF would swallow it.
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF"
                         "Codigo;Estoque;Nome;Fabrica;Total;Vendido\r\n"
                         "-5;2;Código negativo;1234567,89;2469135,78;4611686018427387905\r\n"
                         "101;10;Água sanitária 1L;2,50;25,00;7\r\n"
                         "30001;3;\"Parafuso; \"\"fino\"\"\";0,10;0,30;9007199254740991\r\n"
                         "40000;4;Sem preço;;0,00;0\r\n"
                         "\r\n"
                         "Total Normal;25,50\r\n"
                         "Total 30.000;0,30\r\n"
                         "Total 40.000;0,00\r\n"
                         "Total Geral;25,80\r\n");
    ASSERT_FALSE(progress.empty());
    // The count follows the view: four rows, not the five in the table.
    EXPECT_EQ(progress.back(), std::make_pair(4, 4));
}

// A stopped or failed export leaves no file behind, and says why in Portuguese.
TEST_F(StockExport, AFailedXlsxLeavesNoFile) {
    const std::string path = Folder.File("parada.xlsx");
    TStockExport data = Export();
    // Throws from inside the running export; the caller must get the EAbort itself, not a
    // translated error.
    data.Progress = [](int, int) { throw EAbort("parado"); };
    EXPECT_THROW(WriteStockXlsx(path, data), EAbort);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The folder "sem-pasta" is never created, so the file cannot be opened for writing.
    const std::string nowhere = Folder.File("sem-pasta/estoque.xlsx");
    try {
        WriteStockXlsx(nowhere, Export());
        // Records the failure without leaving the test, so the check for a left-over file still
        // runs.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("planilha"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

} // namespace
} // namespace kalvo
