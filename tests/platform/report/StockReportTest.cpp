// The stock list as the screen prints it: cd_Dados with its eleven fields, its band filter and its
// title sort, rendered to a PDF file and read back as text.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <regex>

#include "ReportTestSupport.h"
#include "platform/app/Application.h"
#include "platform/db/ClientDataSet.h"
#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPreview.h"
#include "screen/StockReport.h"

namespace kalvo {
namespace {

using test::CountOf;
using test::PdfInfo;
using test::PdfPageCount;
using test::PdfText;

// One row as a test states it, in the order the brace lists use. Codigo, Estoque and Total are
// numbers because the expected sums and sort orders are worked out from them.
struct TProduct {
    std::int32_t Codigo;
    const char* Nome;
    const char* Tipo;
    const char* Fabricante;
    const char* Cor;
    std::int32_t Estoque;
    double Total;
};

class StockReport : public ::testing::Test {
protected:
    // The definitions must be complete before CreateDataSet, which opens the table from them. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        // This sets the shared application object, not a local copy. The expected texts depend on
        // it: 1234.5 has to print as 1.234,50.
        Application().FormatSettings = TFormatSettings::PtBR();
        ASSERT_TRUE(FDir.isValid());
        // Size matters for the string fields; the numeric ones pass 0. The format is optional and
        // stays empty for fields without a display mask.
        auto add = [this](const char* name, TFieldType type, int size, const char* format = "") {
            TFieldDef d;
            d.Name = name;
            d.DataType = type;
            d.Size = size;
            d.DisplayFormat = format;
            FTable.FieldDefs().push_back(d);
        };
        add("Codigo", TFieldType::ftInteger, 0);
        add("Nome", TFieldType::ftString, 30);
        add("Tipo", TFieldType::ftString, 30);
        add("Fabricante", TFieldType::ftString, 20);
        add("Cor", TFieldType::ftString, 3);
        // The mask itself is written with a comma for thousands and a point for decimals, although
        // the printed text uses them the other way round.
        add("Fabrica", TFieldType::ftFloat, 0, "#,###,##0.00");
        add("Estoque", TFieldType::ftInteger, 0);
        add("Total", TFieldType::ftFloat, 0, "#,###,##0.00");
        add("Vendido", TFieldType::ftLargeint, 0);
        add("Lucratividade", TFieldType::ftFloat, 0, "#,###,##0.00");
        add("Faturado", TFieldType::ftFloat, 0, "#,###,##0.00");
        FTable.CreateDataSet();
    }

    // Fabrica, Vendido, Lucratividade and Faturado are not assigned, so a test that needs them
    // must extend both this method and TProduct.
    void Add(const TProduct& p) {
        FTable.Append();
        FTable.FieldByName("Codigo").SetAsInteger(p.Codigo);
        FTable.FieldByName("Nome").SetAsString(p.Nome);
        FTable.FieldByName("Tipo").SetAsString(p.Tipo);
        FTable.FieldByName("Fabricante").SetAsString(p.Fabricante);
        FTable.FieldByName("Cor").SetAsString(p.Cor);
        FTable.FieldByName("Estoque").SetAsInteger(p.Estoque);
        FTable.FieldByName("Total").SetAsFloat(p.Total);
        FTable.Post();
    }

    // The rows are picked to tell cases apart: only 40001 and 45000 lie in the band from 40000 up
    // to 50000, one manufacturer reads as a number, and the last row has a negative code, stock
    // and value with no colour or manufacturer.
    void AddSample() {
        for (const TProduct& p : {
                 TProduct{42, "PARAFUSO SEXTAVADO", "FERRAGEM", "ACME", "AZ", 10, 1234.5},
                 TProduct{31000, "ARRUELA LISA", "FERRAGEM", "1000", "PT", 3, 12.0},
                 TProduct{40001, "TINTA ACRILICA", "TINTAS", "CORAL", "BR", 7, 350.25},
                 TProduct{45000, "VERNIZ MARITIMO", "TINTAS", "SPARLACK", "IN", 2, 99.9},
                 TProduct{-5, "AJUSTE DE ESTOQUE", "DIVERSOS", "", "", -1, -10.0},
             })
            Add(p);
    }

    // Exports the table as it stands at the call, so filter and sort order must be set before. A
    // second call in one test needs another name to keep the first file.
    std::string Pdf(const char* name = "stock.pdf") {
        const std::string path = FDir.filePath(name).toStdString();
        ExportStockReportPdf(FTable, path);
        return path;
    }

    // Codes of the data lines, in print order: a line that starts with a number followed by a name.
    static std::vector<long> PrintedCodes(const std::string& text) {
        // Two or more blanks and then a capital letter must follow the number. That leaves out the
        // summary line, where a digit follows, and the footer, where the date goes on with a
        // slash. Group 1 is only the line start, so the code is group 2.
        static const std::regex line(R"((^|\n)\s*(-?\d+)\s{2,}[A-Z])");
        std::vector<long> codes;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            codes.push_back(std::stol((*it)[2]));
        return codes;
    }

    // The directory is deleted with the fixture, so a path from Pdf() is good only within its own
    // test.
    QTemporaryDir FDir;
    TClientDataSet FTable{"cd_Dados"};
};

TEST_F(StockReport, PrintsTitleHeaderRowsSummaryAndFooter) {
    AddSample();
    const std::string path = Pdf();
    ASSERT_EQ(PdfPageCount(path), 1);
    const std::string text = PdfText(path);

    EXPECT_EQ(CountOf(text, "Estoque de Produtos"), 1);
    const std::regex header(R"(Código\s+Nome\s+Tipo\s+Cor\s+Fabricante\s+Estoque\s+Total)");
    EXPECT_TRUE(std::regex_search(text, header)) << text;
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(42\s+PARAFUSO SEXTAVADO\s+FERRAGEM\s+AZ\s+ACME\s+10\s+1\.234,50)")))
        << text;
    // With colour and manufacturer empty, only white space stands between DIVERSOS and the stock
    // of -1.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(-5\s+AJUSTE DE ESTOQUE\s+DIVERSOS\s+-1\s+-10,00)"))) << text;
    // Insertion order, no filter: every row once.
    EXPECT_EQ(PrintedCodes(text), (std::vector<long>{42, 31000, 40001, 45000, -5}));
    // Sums over the printed rows: stock 10+3+7+2-1, value 1234.5+12+350.25+99.9-10.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\s+21\s+1\.686,65\s*\n)"))) << text;
    // The print time changes with each run, so only its shape is matched.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d\s+Pág\. 1)"))) << text;
}

// The sample row for ARRUELA LISA has the manufacturer "1000". Passed through a number format it
// would come out as 1.000,00, so that text must not occur at all.
TEST_F(StockReport, ManufacturerPrintsAsPlainTextEvenWhenItReadsAsANumber) {
    AddSample();
    const std::string text = PdfText(Pdf());
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(ARRUELA LISA\s+FERRAGEM\s+PT\s+1000\s+3\s+12,00)"))) << text;
    EXPECT_EQ(CountOf(text, "1.000,00"), 0);
}

TEST_F(StockReport, PrintsOnlyTheFilteredBandWithItsOwnTotals) {
    AddSample();
    // The upper bound is exclusive. The two rows left give 7+2 = 9 in stock and 350.25+99.9 =
    // 450.15 in value, so totals taken over the whole table would fail here.
    FTable.SetFilter("(Codigo >= 40000) and (Codigo < 50000)");
    FTable.SetFiltered(true);
    const std::string text = PdfText(Pdf());
    EXPECT_EQ(PrintedCodes(text), (std::vector<long>{40001, 45000}));
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\s+9\s+450,15\s*\n)"))) << text;
}

TEST_F(StockReport, PrintsInTheViewsSortOrder) {
    AddSample();
    // The index has to be defined before it is selected by name. Descending by Total gives 1234.5,
    // 350.25, 99.9, 12 and -10, which is the order of codes expected below.
    FTable.IndexDefs().Add("Total", "Total", ixDescending);
    FTable.SetIndexName("Total");
    const std::string text = PdfText(Pdf());
    EXPECT_EQ(PrintedCodes(text), (std::vector<long>{42, 40001, 45000, 31000, -5}));
}

// The table is open but has no rows. Title, column header, summary and footer must still print,
// with the sums shown as 0 and 0,00 and not left blank.
TEST_F(StockReport, BeforeTheFirstCalculationPrintsOnePageWithoutRows) {
    const std::string path = Pdf();
    ASSERT_EQ(PdfPageCount(path), 1);
    const std::string text = PdfText(path);
    EXPECT_EQ(CountOf(text, "Estoque de Produtos"), 1);
    EXPECT_EQ(CountOf(text, "Fabricante"), 1);
    EXPECT_TRUE(PrintedCodes(text).empty()) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\n\s+0\s+0,00\s*\n)"))) << text;
    EXPECT_EQ(CountOf(text, "Pág. 1"), 1);
}

TEST_F(StockReport, ManyRowsRunOverSeveralPagesWithTheHeaderAndPageNumberOnEach) {
    // Consecutive codes reveal a row lost or repeated at a page break, and a stock and value of 1
    // make both sums equal the row count.
    for (int i = 0; i < 200; ++i) Add({1000 + i, "PRODUTO", "TIPO", "FAB", "AZ", 1, 1.0});
    const std::string path = Pdf();
    const int pages = PdfPageCount(path);
    // 64 lines fit on the first page under the title and header, 66 on the others.
    ASSERT_EQ(pages, 4);
    std::vector<long> all;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = PdfText(path, page);
        EXPECT_EQ(CountOf(text, "Fabricante"), 1) << page;
        EXPECT_EQ(CountOf(text, "Estoque de Produtos"), page == 1 ? 1 : 0) << page;
        EXPECT_EQ(CountOf(text, "Pág. " + std::to_string(page)), 1) << page;
        const auto codes = PrintedCodes(text);
        all.insert(all.end(), codes.begin(), codes.end());
        const std::size_t perPage = page == 1 ? 64u : 66u;
        // The last page is exempt because it holds the remainder: 200 - 64 - 66 - 66 = 4 rows.
        if (page < pages) {
            EXPECT_EQ(codes.size(), perPage) << page;
        }
    }
    ASSERT_EQ(all.size(), 200u);
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], 1000 + static_cast<long>(i));
    // The totals cover the whole report, not just the four rows of the last page.
    EXPECT_TRUE(std::regex_search(PdfText(path, pages), std::regex(R"(\n\s+200\s+200,00\s*\n)")));
}

TEST_F(StockReport, PdfCarriesTitleAndCreator) {
    AddSample();
    const std::string path = Pdf();
    EXPECT_EQ(PdfInfo(path, "Title"), "Estoque de Produtos");
    EXPECT_EQ(PdfInfo(path, "Creator"), "Kalvo");
    EXPECT_EQ(PdfInfo(path, "Page size"), "595.276 x 841.89 pts (A4)");
}

// Shows the same table twice, the second time filtered, to prove that nothing prepared for the
// first preview turns up in the second.
TEST_F(StockReport, EachPreviewShowsOnlyItsOwnPreparation) {
    AddSample();
    std::vector<int> pageCounts;
    std::vector<std::string> texts;
    // The file number is the count of texts so far, taken before the new one is added, so the two
    // previews write preview0.pdf and preview1.pdf.
    auto look = [&](TReportPreview& preview) {
        pageCounts.push_back(preview.PageCount());
        const std::string path = FDir.filePath(QString("preview%1.pdf").arg(texts.size())).toStdString();
        EXPECT_TRUE(preview.ExportPdfTo(path));
        texts.push_back(PdfText(path));
    };
    // The preview runs modally: look at it once its loop is running, then close it.
    auto drive = [&](TReportPreview& p) {
        // A zero timer fires only when an event loop runs, which here is the preview's own.
        // Without reject() that loop would not end and ShowStockReport would keep the test
        // waiting. Having the preview as context drops the call if the preview is destroyed first.
        QTimer::singleShot(0, &p, [&look, &p] {
            look(p);
            p.reject();
        });
    };
    ShowStockReport(FTable, nullptr, drive);
    FTable.SetFilter("(Codigo >= 40000) and (Codigo < 50000)");
    FTable.SetFiltered(true);
    ShowStockReport(FTable, nullptr, drive);
    // Must be fatal, since texts[1] is read below.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(pageCounts, (std::vector<int>{1, 1}));
    EXPECT_EQ(PrintedCodes(texts[1]), (std::vector<long>{40001, 45000}));
    // Pages added to the first preparation would show the title twice.
    EXPECT_EQ(CountOf(texts[1], "Estoque de Produtos"), 1);
}

TEST_F(StockReport, AFileThatCannotBeWrittenRaises) {
    // The parent directories are never created, so the file cannot be opened even though the
    // temporary directory is writable.
    EXPECT_THROW(ExportStockReportPdf(FTable, FDir.filePath("missing/dir/stock.pdf").toStdString()), EReportError);
}

} // namespace
} // namespace kalvo
