// The ABC curve: the ranking and class rules, the summary, the view it reads, the limits and their
// registry values, the chart's model, and the curve's CSV and XLSX (read back by openpyxl, with the
// C library's numbers in Brazilian form as a Qt program has them).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/app/Exceptions.h"
#include "platform/registry/RegIniFile.h"
#include "stock/AbcChart.h"
#include "stock/AbcExport.h"
#include "stock/AbcSettings.h"
#include "stock/StockFigures.h"
#include "stock/XlsxPartRewrite.h"
#include "tests/stock/BrazilianNumbers.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// Joins the class letters in ranking order, so one string such as "AAC" checks both how many
// products each class got and where the classes change.
std::string Classes(const TAbcCurve& curve) {
    std::string letters;
    for (const TAbcItem& item : curve.Items) letters += AbcClassLetter(item.Class);
    return letters;
}

// Gives the product codes in ranking order. Compared beside Classes, it tells a wrong order from a
// wrong class limit.
std::vector<int> Codes(const TAbcCurve& curve) {
    std::vector<int> codes;
    for (const TAbcItem& item : curve.Items) codes.push_back(item.Codigo);
    return codes;
}

TEST(AbcCurve, RanksAndClassesByTheRules) {
    struct TCase {
        const char* What;
        std::vector<std::pair<int, double>> Products; // code, value
        TAbcLimits Limits;
        std::vector<int> Order;
        const char* Classes;
    };
    // Order and Classes are both read by rank, not by input position. In the first case the total
    // is 40: product 2 reaches 50 %, product 1 reaches 75 % and product 3 reaches 100 %, hence
    // "AAC". In the last case the running shares 50, 80, 95 and 100 % meet limits of 50 and 80,
    // hence "ABCC".
    const TCase cases[] = {
        {"largest first, equal values by code", {{3, 10}, {1, 10}, {2, 20}}, {}, {2, 1, 3}, "AAC"},
        {"a share exactly at a limit stays in its class",
         {{1, 50}, {2, 30}, {3, 15}, {4, 5}},
         {},
         {1, 2, 3, 4},
         "AABC"},
        {"the first is A even past the limit", {{7, 90}, {8, 10}}, {}, {7, 8}, "AC"},
        {"0 and below go to C after the rest",
         {{1, -3}, {2, 0}, {3, 15}, {4, 60}, {5, 25}},
         {},
         {4, 5, 3, 2, 1},
         "ABCCC"},
        // Summed as doubles the third reaches 0.8000000000000002 of the whole and would fall to B; in cents
        // it is 80 % exactly.
        {"shares counted in cents", {{1, 0.4}, {2, 0.3}, {3, 0.1}, {4, 0.1}, {5, 0.1}}, {}, {1, 2, 3, 4, 5}, "AAABC"},
        {"what rounds to no cent is worth 0", {{1, 0.004}, {2, 0.006}}, {}, {2, 1}, "AC"},
        {"limits of the user", {{1, 50}, {2, 30}, {3, 15}, {4, 5}}, {50, 80}, {1, 2, 3, 4}, "ABCC"},
    };
    for (const TCase& c : cases) {
        std::vector<TAbcInput> inputs;
        // The inputs keep the order of the case, which is often not the ranking order, so the
        // sorting is tested too.
        for (const auto& [code, value] : c.Products) inputs.push_back({code, "P" + std::to_string(code), value});
        const TAbcCurve curve = RankAbc(inputs, TAbcValue::Faturado, c.Limits);
        EXPECT_EQ(Codes(curve), c.Order) << c.What;
        EXPECT_EQ(Classes(curve), c.Classes) << c.What;
        // Ranks start at 1 and have no gaps; products of equal value still get different ranks.
        for (std::size_t i = 0; i < curve.Items.size(); ++i) EXPECT_EQ(curve.Items[i].Rank, int(i) + 1) << c.What;
    }
}

TEST(AbcCurve, SharesTotalAndSummary) {
    // The values come unsorted. By rank they are d 60, e 25, c 15, b 0 and a -3, and the arrays
    // below follow that order.
    const TAbcCurve curve =
        RankAbc({{1, "a", -3}, {2, "b", 0}, {3, "c", 15}, {4, "d", 60}, {5, "e", 25}}, TAbcValue::Lucratividade, {});
    EXPECT_DOUBLE_EQ(curve.Total, 100.0); // the positive values only
    // The running share reaches 1.0 at the last positive value and stays there: the 0 and the -3
    // have a share of 0 and must not pull the line down.
    const double cumulative[] = {0.60, 0.85, 1.0, 1.0, 1.0};
    const double share[] = {0.60, 0.25, 0.15, 0.0, 0.0};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(curve.Items[i].Cumulative, cumulative[i], 1e-12) << i;
        EXPECT_NEAR(curve.Items[i].Share, share[i], 1e-12) << i;
    }
    EXPECT_EQ(curve.Of(TAbcClass::A).Products, 1);
    EXPECT_EQ(curve.Of(TAbcClass::B).Products, 1);
    // Class C holds c, b and a: 3 of the 5 products, so a product share of 0.6, but only c adds to
    // its value.
    EXPECT_EQ(curve.Of(TAbcClass::C).Products, 3);
    EXPECT_DOUBLE_EQ(curve.Of(TAbcClass::C).Value, 15.0); // its negative value is not taken off
    EXPECT_NEAR(curve.Of(TAbcClass::C).ProductShare, 0.6, 1e-12);
    EXPECT_NEAR(curve.Of(TAbcClass::B).ValueShare, 0.25, 1e-12);

    // An empty view and one without a positive value: zeros, no division by zero.
    for (const auto& inputs : {std::vector<TAbcInput>{}, std::vector<TAbcInput>{{1, "x", 0}, {2, "y", -1}}}) {
        // With no positive value the rule that the first product is A does not apply: each item is
        // C. The empty list also makes the product share 0 of 0, which must come out as 0.
        const TAbcCurve none = RankAbc(inputs, TAbcValue::Total, {});
        EXPECT_EQ(none.Total, 0.0);
        for (const TAbcItem& item : none.Items) {
            EXPECT_EQ(item.Class, TAbcClass::C);
            EXPECT_EQ(item.Cumulative, 0.0);
        }
        for (const TAbcClassSummary& s : none.Classes) EXPECT_EQ(s.ValueShare, 0.0);
        EXPECT_EQ(none.Of(TAbcClass::A).ProductShare, 0.0);
    }
}

TEST(AbcCurve, ReadsTheViewOfTheScreenTable) {
    TClientDataSet table("cd_Dados");
    TScreenTableFields fields;
    CreateScreenTable(table, fields);
    struct TRow {
        int Codigo;
        double Faturado; // NaN: null
        std::int64_t Vendido;
    };
    for (const TRow& r : {TRow{101, 5, 9}, TRow{30001, std::nan(""), 50}, TRow{40001, 7, 1}, TRow{102, 900, 2}}) {
        table.Append();
        table.FieldByName("Codigo").SetAsInteger(r.Codigo);
        table.FieldByName("Nome").SetAsString("Nº " + std::to_string(r.Codigo));
        // A field that is not set before Post stays null, which is how the NaN row gets its null
        // value.
        if (!std::isnan(r.Faturado)) table.FieldByName("Faturado").SetAsFloat(r.Faturado);
        table.FieldByName("Vendido").SetAsLargeInt(r.Vendido);
        table.Post();
    }
    // Product 102 has the largest Faturado, 900, so it would rank first if the curve read past the
    // filter. Without it the totals are 7 + 5 = 12 in money and 50 + 9 + 1 = 60 in quantity.
    table.SetFilter("Codigo <> 102"); // the band filter's view, as the screen leaves it
    table.SetFiltered(true);

    const TAbcCurve byMoney = AbcCurveOfView(table, TAbcValue::Faturado, {});
    EXPECT_EQ(Codes(byMoney), (std::vector<int>{40001, 101, 30001}));
    EXPECT_EQ(byMoney.Items[0].Nome, "Nº 40001");
    EXPECT_EQ(byMoney.Items[2].Value, 0.0); // null counts as 0
    EXPECT_DOUBLE_EQ(byMoney.Total, 12.0);
    // The same view ranked by another column gives another order: 30001 is last by money, being
    // null there, and first by quantity with 50.
    const TAbcCurve byQuantity = AbcCurveOfView(table, TAbcValue::Vendido, {});
    EXPECT_EQ(Codes(byQuantity), (std::vector<int>{30001, 101, 40001}));
    EXPECT_DOUBLE_EQ(byQuantity.Total, 60.0);
}

TEST(AbcCurve, LimitsFromTheCommandLineAndTheRegistry) {
    struct TCase {
        const char* Text;
        bool Valid;
        TAbcLimits Limits;
    };
    // A comma or a semicolon parts the two numbers, the decimal mark is a point, and spaces and
    // percent signs are passed over. The first limit must be above 0 and below the second, which
    // may be 100 but no more. One number or three are refused.
    const TCase cases[] = {
        {"80,95", true, {80, 95}},
        {"70.5;90", true, {70.5, 90}},
        {" 80 %, 100 ", true, {80, 100}},
        {"95,80", false, {}},
        {"0,95", false, {}},
        {"80,101", false, {}},
        {"80", false, {}},
        {"a,b", false, {}},
        {"80,95,99", false, {}},
    };
    for (const TCase& c : cases) {
        if (c.Valid) {
            EXPECT_EQ(ParseAbcLimits(c.Text), c.Limits) << c.Text;
        } else {
            EXPECT_THROW(ParseAbcLimits(c.Text), Exception) << c.Text;
        }
    }
    // The name is matched without regard to case, and an unknown name gives an empty result
    // instead of an exception.
    EXPECT_EQ(AbcValueByName("vendido"), TAbcValue::Vendido);
    EXPECT_FALSE(AbcValueByName("Estoque"));

    // Kept per user; values that cannot be a pair of limits read as the defaults.
    WriteAbcLimits({70.5, 90});
    EXPECT_EQ(ReadAbcLimits(), (TAbcLimits{70.5, 90}));
    // Reads the stored text itself, not through ReadAbcLimits, to pin its form: the decimal mark
    // is a point.
    TRegIniFile registry("KRV\\Config");
    EXPECT_EQ(registry.ReadString(AbcSettingsSection, "LimiteA", ""), "70.5");
    // The first pair has two good numbers in the wrong order, the second a text that is no number.
    // Either way the read gives the whole default pair and does not throw.
    for (const auto& [a, b] : {std::pair{"90", "80"}, std::pair{"x", "95"}}) {
        registry.WriteString(AbcSettingsSection, "LimiteA", a);
        registry.WriteString(AbcSettingsSection, "LimiteB", b);
        EXPECT_EQ(ReadAbcLimits(), TAbcLimits{}) << a << "," << b;
    }
    // The loop leaves its last bad pair stored, so the section is removed for whatever reads this
    // registry next.
    registry.EraseSection(AbcSettingsSection);
}

TEST(AbcChart, BarsRunDescendingAndTheLineRisesToTheWhole) {
    std::vector<TAbcInput> inputs;
    for (int i = 1; i <= 10; ++i) inputs.push_back({i, "", 110.0 - 10 * i}); // 100, 90, ... 10
    const TAbcCurve curve = RankAbc(inputs, TAbcValue::Total, {});
    // Ten products in four bars: BarEnd is the index just past each run, 10 * k / 4 rounded down,
    // so 2, 5, 7 and 10. The runs begin at indexes 0, 2, 5 and 7, where the values are 100, 80, 50
    // and 30.
    const TAbcChartModel fewBars = AbcChartOf(curve, 4);
    ASSERT_EQ(fewBars.Bars.size(), 4u);
    EXPECT_EQ(fewBars.BarEnd, (std::vector<int>{2, 5, 7, 10}));
    EXPECT_EQ(fewBars.Bars, (std::vector<double>{100, 80, 50, 30})); // each run's first, largest value
    EXPECT_DOUBLE_EQ(fewBars.Cumulative.back(), 1.0);
    // The line is taken at the end of each run: the first bar covers 100 and 90 out of a total of
    // 550.
    EXPECT_NEAR(fewBars.Cumulative[0], 190.0 / 550.0, 1e-12);
    EXPECT_GE(fewBars.ValueMax, 100.0);
    EXPECT_EQ(fewBars.ValueTicks.front(), 0.0);
    // The ticks run from 0 to the very top of the axis, so the last tick and ValueMax must agree.
    EXPECT_DOUBLE_EQ(fewBars.ValueTicks.back(), fewBars.ValueMax);
    // Where the classes end along the product axis: after the summary's counts.
    EXPECT_DOUBLE_EQ(fewBars.EndA, curve.Of(TAbcClass::A).Products / 10.0);
    EXPECT_DOUBLE_EQ(fewBars.EndB, (curve.Of(TAbcClass::A).Products + curve.Of(TAbcClass::B).Products) / 10.0);

    // The bar count is an upper limit: with fewer products than bars each product gets its own.
    const TAbcChartModel oneEach = AbcChartOf(curve, 500);
    EXPECT_EQ(oneEach.Bars.size(), 10u);
    const TAbcChartModel empty = AbcChartOf(RankAbc({}, TAbcValue::Total, {}), 100);
    EXPECT_TRUE(empty.Bars.empty());
    EXPECT_EQ(empty.EndA, 0.0);
}

class AbcExport : public ::testing::Test {
protected:
    // The total is 2000, so the running shares are 61.728, 91.728, 100 and 100 %, giving A, B, C
    // and C. The first name holds a semicolon and quotes, which the CSV must escape, and the last
    // product is worth 0.
    AbcExport()
        : Curve(
              RankAbc({{10, "Água; \"sanitária\"", 1234.56}, {20, "Balde", 600}, {30, "Cola", 165.44}, {40, "Zero", 0}},
                      TAbcValue::Faturado, {})) {}

    testsupport::TTempDir Folder{"kalvo-abc"};
    TAbcCurve Curve;
};

TEST_F(AbcExport, CsvListsTheRanksAndTheSummaryInBrazilianForm) {
    std::ostringstream out;
    WriteAbcCsv(out, Curve);
    std::istringstream in(out.str());
    std::vector<std::string> lines;
    // getline stops at the LF and leaves the CR, which substr takes off. A line ended by LF alone
    // would lose its last real character and fail the comparisons below.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.size() - 1)); // CR LF
    // One heading, four products, a blank line, the summary's heading, three classes and the total
    // make 11 lines.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "\xEF\xBB\xBFPosição;Classe;Código;Nome;Faturado;% do valor;% acumulado");
    // The name is quoted because it holds the separator, and its own quotes are doubled. The share
    // 61.728 % is rounded to two decimals with a comma.
    EXPECT_EQ(lines[1], "1;A;10;\"Água; \"\"sanitária\"\"\";1234,56;61,73;61,73");
    EXPECT_EQ(lines[2], "2;B;20;Balde;600,00;30,00;91,73");
    EXPECT_EQ(lines[3], "3;C;30;Cola;165,44;8,27;100,00");
    EXPECT_EQ(lines[4], "4;C;40;Zero;0,00;0,00;100,00");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Classe;Produtos;% dos produtos;Faturado;% do valor");
    EXPECT_EQ(lines[10], "Total;4;100,00;2000,00;100,00");
}

TEST_F(AbcExport, XlsxHoldsTheClassColumnTheCentsAndTheParetoChart) {
    // Must be alive while the workbook is written: a number printed by the C library would then
    // carry a comma, which the cell checks below would show.
    const stocktest::TBrazilianNumbers brazilian;
    if (!brazilian.Active()) GTEST_SKIP() << "no pt_BR locale could be built here";
    const std::string path = Folder.File("curva.xlsx");
    WriteAbcXlsx(path, Curve);
    const std::string reader =
        (std::filesystem::path(KALVO_READ_WORKBOOK).parent_path() / "read_abc_workbook.py").string();
    // The reader's error output is joined to its normal output, so a Python failure appears in the
    // assertion's message.
    const testsupport::TShellRun facts =
        testsupport::RunShell(std::string(KALVO_PYTHON) + " " + reader + " '" + path + "' 2>&1");
    ASSERT_EQ(facts.ExitCode, 0) << facts.Output;
    const std::string& out = facts.Output;
    // Row 1 is the heading, so rank n stands in row n + 1. Row 6 is blank and row 7 heads the
    // summary, which puts class A in row 8. Shares are stored as fractions under a percent format,
    // so 61.728 % reads as 0.61728.
    for (const char* fact : {
             "sheet Curva ABC",
             "cell 1 2 General|Classe",
             "cell 2 2 General|A",
             "cell 3 2 General|B",
             "cell 4 2 General|C",
             "cell 5 2 General|C",
             "cell 2 5 #,##0.00|1234.56", // the cents, with the point a reader parses
             "cell 4 5 #,##0.00|165.44",
             "cell 2 7 0.00%|0.61728",
             "cell 8 4 #,##0.00|1234.56", // the summary: A's value
             "charts 1",
             // The values as columns, the cumulative share as a line on the second value axis.
             "chart xl/charts/chart1.xml barChart,lineChart 'Curva ABC'!$E$2:$E$5,'Curva ABC'!$G$2:$G$5",
             "axes xl/charts/chart1.xml l,r",
         })
        EXPECT_NE(out.find(fact), std::string::npos) << fact << "\n" << out;
}

// LibreOffice, when the machine has it, as a second reader: the cents of the list (its text export
// of the values) and the chart (its PDF of the sheet carries its title and legend).
TEST_F(AbcExport, LibreOfficeReadsTheCentsAndTheChart) {
    if (testsupport::RunShell("command -v soffice >/dev/null").ExitCode != 0) GTEST_SKIP() << "no LibreOffice here";
    const stocktest::TBrazilianNumbers brazilian;
    const std::string path = Folder.File("curva.xlsx");
    WriteAbcXlsx(path, Curve);
    // The home and the LibreOffice profile lie in the test's folder, so the run neither changes
    // the user's profile nor meets an instance already open on it. The cd makes the converted
    // files land beside the workbook, and the format's name is added after the last space.
    const std::string convert = "cd '" + Folder.Path().string() + "' && HOME='" + Folder.Path().string() +
                                "' soffice --headless -env:UserInstallation=file://" + Folder.File("profile") +
                                " --convert-to ";
    ASSERT_EQ(testsupport::RunShell(convert + "csv curva.xlsx >/dev/null 2>&1").ExitCode, 0);
    std::stringstream csv;
    csv << std::ifstream(Folder.File("curva.csv"), std::ios::binary).rdbuf();
    EXPECT_NE(csv.str().find(",A,10,"), std::string::npos) << csv.str();
    EXPECT_NE(csv.str().find(",1234.56,61.728%,61.728%\n"), std::string::npos) << csv.str();
    // The line break in the searched text pins the running share as the last column.
    EXPECT_NE(csv.str().find("3,C,30,Cola,165.44,8.272%,100%\n"), std::string::npos) << csv.str();
    ASSERT_EQ(testsupport::RunShell(convert + "pdf curva.xlsx >/dev/null 2>&1").ExitCode, 0);
    // The final dash makes pdftotext write to standard output, where RunShell collects it.
    const std::string pdf = testsupport::RunShell("pdftotext '" + Folder.File("curva.pdf") + "' -").Output;
    EXPECT_NE(pdf.find("Curva ABC: Faturado"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("% acumulado"), std::string::npos) << pdf;
}

// A part the workbook lacks: the rewrite refuses it and the workbook stays as it was.
TEST_F(AbcExport, ARewriteThatFailsLeavesTheWorkbookWhole) {
    const std::string path = Folder.File("curva.xlsx");
    WriteAbcXlsx(path, Curve);
    // Reads the file afresh at each call, so the two results can be compared byte for byte.
    auto bytes = [&path] {
        std::stringstream s;
        s << std::ifstream(path, std::ios::binary).rdbuf();
        return s.str();
    };
    const std::string before = bytes();
    EXPECT_THROW(RewriteXlsxPart(path, "xl/charts/chart9.xml", [](std::string xml) { return xml; }), Exception);
    // Here the part exists and the failure comes from the callback, after the rewrite has begun.
    // The exception must pass through to the caller.
    EXPECT_THROW(
        RewriteXlsxPart(path, "xl/charts/chart1.xml", [](std::string) -> std::string { throw Exception("no meio"); }),
        Exception);
    EXPECT_EQ(bytes(), before);
    // No temporary file may stay beside the workbook after either failure.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

} // namespace
} // namespace kalvo
