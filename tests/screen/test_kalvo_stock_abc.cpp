// kalvo-stock --abc end to end: the real program over the sample database, the curve in every
// format (JSON and the table read as text, CSV, the workbook read back by openpyxl, the PDF by
// pdftotext) and the misuse of its options.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/screen/ScreenFixture.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

// Drives the real kalvo-stock executable through a shell and checks what it prints or writes. The
// fixture puts a registry file of its own in a temporary folder, and Run names that file, the
// sample database and a fixed day on the command line, so results depend neither on the user's
// settings nor on the calendar. Output comes back either as the captured text or as a file that
// Read loads whole. The JSON test checks the arithmetic of the curve, the format test looks for
// its landmarks in each form, and the last test checks how wrong options are refused.
class KalvoStockAbc : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so the base set-up does not run, and gtest then
        // leaves out the test body as well.
        if (access(KALVO_STOCK_EXE, X_OK) != 0) GTEST_SKIP() << "kalvo-stock is not built";
        TScreenFixture::SetUp();
        std::ofstream(Folder.File("HKCU.reg")) << "REGEDIT4\r\n\r\n";
    }
    // Runs kalvo-stock with the sample, its "today" and `args`; standard error joins the output
    // unless the output goes to `out`.
    testsupport::TShellRun Run(const std::string& args, const std::string& out = {}) {
        // The paths stand in single quotes but `args` goes in bare, so the shell splits it into
        // options; a path inside `args` has to bring its own quotes, as the -o calls do.
        const std::string command = "KRV_HKCU_FILE='" + Folder.File("HKCU.reg") +
                                    "' LC_ALL=C LANG=C KRV_PASSWORD=x '" KALVO_STOCK_EXE "' --db '" +
                                    screentest::SampleDatabase() + "' --today 2025-04-01 " + args +
                                    (out.empty() ? " 2>&1" : " > '" + out + "'");
        return testsupport::RunShell(command);
    }
    std::string Read(const std::string& path) {
        std::stringstream s;
        // Binary mode keeps the byte order mark and the \r\n that the CSV check compares. A
        // missing or empty file gives an empty string, so the caller's comparison is what fails.
        s << std::ifstream(path, std::ios::binary).rdbuf();
        return s.str();
    }

    testsupport::TTempDir Folder{"kalvo-stock-abc"};
};

TEST_F(KalvoStockAbc, JsonRanksTheViewWithClassesCumulativeSharesAndTheSummary) {
    const std::string path = Folder.File("abc.json");
    ASSERT_EQ(Run("--abc --abc-limits 70,90 --format json", path).ExitCode, 0);
    const std::string json = Read(path);
    ASSERT_EQ(json.rfind("{\"by\": \"Faturado\", \"limits\": {\"A\": 70, \"B\": 90}, \"total\": ", 0), 0u) << json;
    // A row that does not fit this pattern is passed over silently, but the counting below
    // notices: if the third row were missed, the next match would carry rank 4 against an expected
    // 3. A missed last row shows up against the Total count.
    const std::regex row(
        R"re(\{"rank": (\d+), "class": "([ABC])", "Codigo": -?\d+, "Nome": "[^"]*", "value": (-?[\d.e+]+), "share": ([\d.]+), "cumulative": ([\d.]+)\})re");
    int rank = 0;
    std::string classes;
    // The starting values let the first row pass both order checks, whatever its value.
    double cumulative = 0, lastValue = 1e300;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stoi((*it)[1]), ++rank);
        classes += (*it)[2].str();
        const double value = std::stod((*it)[3]), cum = std::stod((*it)[5]);
        EXPECT_LE(value, lastValue) << (*it)[0];
        EXPECT_GE(cum, cumulative) << (*it)[0];
        lastValue = value;
        cumulative = cum;
    }
    ASSERT_GT(rank, 3) << json;
    // The whole string must match, so "AABBC" passes and "ABA" does not; B and C may be absent, A
    // may not.
    EXPECT_TRUE(std::regex_match(classes, std::regex("A+B*C*"))) << classes;
    EXPECT_DOUBLE_EQ(cumulative, 100.0);
    const std::regex count(R"re("([ABC]|Total)": \{"products": (\d+))re");
    // -1 is a count no summary can give, so a missing Total entry cannot pass for a real one.
    int classesSum = 0, total = -1;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), count); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] == "Total")
            total = std::stoi((*it)[2]);
        else
            classesSum += std::stoi((*it)[2]);
    }
    EXPECT_EQ(classesSum, rank);
    EXPECT_EQ(total, rank);
    EXPECT_NE(json.find("\"Total\": {\"products\": " + std::to_string(rank) + ", \"product_share\": 100, "),
              std::string::npos);
}

TEST_F(KalvoStockAbc, EveryFormatCarriesTheCurve) {
    const std::string table = Run("--abc --abc-by vendido --bands 30000").Output;
    EXPECT_EQ(table.rfind("Posição  Classe  Código  Nome", 0), 0u) << table;
    EXPECT_NE(table.find("Vendido  % do valor  % acumulado"), std::string::npos) << table;
    EXPECT_NE(table.find("\nClasse  Produtos  % dos produtos"), std::string::npos) << table;
    // Each match starts at the line break before its row and stops short of the row's own, which
    // leaves that one for the next match.
    const std::regex code(R"re(\n +\d+  [ABC] +(\d+)  )re");
    int rows = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), code); it != std::sregex_iterator(); ++it, ++rows) {
        const int c = std::stoi((*it)[1]);
        EXPECT_TRUE(c >= 30000 && c < 40000) << (*it)[0]; // the 30.000 band only
    }
    // Without this, a table with no matching rows would pass the band check unexamined.
    EXPECT_GT(rows, 0) << table;

    const std::string csv = Folder.File("abc.csv");
    ASSERT_EQ(Run("--abc --format csv -o '" + csv + "'").ExitCode, 0);
    // A \x escape takes in every hex digit that follows; the P of the heading ends it here,
    // whereas a heading starting with A to F would need the literal split.
    EXPECT_EQ(Read(csv).rfind("\xEF\xBB\xBFPosição;Classe;Código;Nome;Faturado;% do valor;% acumulado\r\n1;A;", 0), 0u);

    const std::string xlsx = Folder.File("abc.xlsx");
    ASSERT_EQ(Run("--abc --format xlsx -o '" + xlsx + "'").ExitCode, 0);
    const std::string reader =
        (std::filesystem::path(KALVO_READ_WORKBOOK).parent_path() / "read_abc_workbook.py").string();
    const testsupport::TShellRun book =
        testsupport::RunShell(std::string(KALVO_PYTHON) + " " + reader + " '" + xlsx + "' 2>&1");
    ASSERT_EQ(book.ExitCode, 0) << book.Output;
    // The chart ranges are given only up to the colon, so the last row, which depends on the data,
    // stays open.
    for (const char* fact :
         {"sheet Curva ABC", "cell 1 2 General|Classe", "cell 2 2 General|A", "charts 1",
          "barChart,lineChart 'Curva ABC'!$E$2:", ",'Curva ABC'!$G$2:", "axes xl/charts/chart1.xml l,r"})
        EXPECT_NE(book.Output.find(fact), std::string::npos) << fact;

    const std::string pdf = Folder.File("abc.pdf");
    ASSERT_EQ(Run("--abc --format pdf -o '" + pdf + "'").ExitCode, 0);
    const std::string first = testsupport::RunShell("pdftotext -layout -f 1 -l 1 '" + pdf + "' -").Output;
    for (const char* text : {"Curva ABC - Faturado", "% acumulado", "Produtos", "% dos produtos", "Pág. 1"})
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    // The list's heading is looked for on page 2, since page 1 is checked for the title and the
    // class summary.
    const std::string second = testsupport::RunShell("pdftotext -layout -f 2 -l 2 '" + pdf + "' -").Output;
    EXPECT_NE(second.find("Posição"), std::string::npos) << second;
}

TEST_F(KalvoStockAbc, MisuseEndsWithStatus2AndOneLine) {
    const struct {
        const char* Args;
        const char* Says;
    } cases[] = {
        {"--abc --abc-by Estoque", "--abc-by: valor desconhecido Estoque"},
        {"--abc --abc-limits 95,80", "--abc-limits: limites da curva ABC inválidos: 95,80"},
        {"--abc-by Total", "--abc-by e --abc-limits valem só com --abc"},
        {"--abc --sort Nome", "--sort não vale com --abc"},
        {"--abc --format xlsx", "--format xlsx exige -o ARQUIVO"},
    };
    // No output file is passed, so Run joins standard error to the text, and the count of line
    // breaks covers both streams.
    for (const auto& c : cases) {
        const testsupport::TShellRun run = Run(c.Args);
        EXPECT_EQ(run.ExitCode, 2) << c.Args;
        EXPECT_EQ(run.Output.rfind(std::string("kalvo-stock: ") + c.Says, 0), 0u) << run.Output;
        EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
    }
}

} // namespace
} // namespace kalvo
