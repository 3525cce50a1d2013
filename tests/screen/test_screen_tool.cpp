// kalvo-stock-screen as scripts use it: "Exportar..." of the screen itself after "Calcular"
// (--export), its workbook read back by two programs of their own under the user's locale, and
// the layout a plain open and close leaves in the registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/RegIniFile.h"
#include "screen/GridSettings.h"
#include "tests/screen/ScreenFixture.h"
#include "tests/support/ShellRun.h"

namespace kalvo {
namespace {

using testsupport::RunShell;
using testsupport::TShellRun;

class ScreenTool : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        if (access(KALVO_STOCK_SCREEN_EXE, X_OK) != 0 || access(KALVO_STOCK_EXE, X_OK) != 0 ||
            access(KRV_SAMPLEDB_EXE, X_OK) != 0)
            GTEST_SKIP() << "kalvo-stock, kalvo-stock-screen or krv-sampledb is not built";
        TScreenFixture::SetUp();
        Registry = screentest::TempPath("HKCU-screen-tool.reg");
        std::ofstream(Registry) << "REGEDIT4\r\n\r\n";
    }
    // `program args` with the tool's registry, no display and `locale` ("LANG=C LC_ALL=C" or so);
    // standard error follows standard output.
    TShellRun Run(const std::string& program, const std::string& args, const std::string& locale = "LANG=C LC_ALL=C") {
        return RunShell("env -u DISPLAY KRV_HKCU_FILE='" + Registry + "' QT_QPA_PLATFORM=offscreen " + locale +
                        " timeout 120 '" + program + "' " + args + " 2>&1");
    }
    // A database of krv-sampledb: prices with cents, orders in the last 90 days of today.
    std::string Sample() {
        const std::string db = screentest::TempPath("precos.fdb");
        if (!std::filesystem::exists(db)) {
            const TShellRun made =
                RunShell(std::string("'") + KRV_SAMPLEDB_EXE + "' --products 400 --lines 8000 '" + db + "' 2>&1");
            EXPECT_EQ(made.ExitCode, 0) << made.Output;
        }
        return db;
    }
    std::string Registry;
};

// The severe one: the screen's workbook under pt_BR. Qt sets the C library's locale from the
// environment, and a number printed through it took a decimal comma ("<v>62,42</v>"): openpyxl
// refused the file and LibreOffice cut every fraction. Both readers must see every cent of the CSV
// kalvo-stock writes for the same view, under the user's pt_BR and under C.
TEST_F(ScreenTool, TheScreensWorkbookKeepsEveryCentUnderTheUsersLocale) {
    if (RunShell("command -v soffice >/dev/null").ExitCode != 0)
        GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    // pt_BR compiled here, so the test holds on a machine without it, as the user's machine has it.
    const std::string locales = screentest::TempPath("locale");
    std::filesystem::create_directories(locales);
    RunShell("localedef -i pt_BR -f UTF-8 '" + locales + "/pt_BR.UTF-8' >/dev/null 2>&1");
    const std::string ptBR = "LOCPATH='" + locales + "' LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8";
    ASSERT_EQ(RunShell("env " + ptBR + " locale decimal_point").Output, ",\n") << "pt_BR did not compile";

    const std::string db = Sample(), csv = screentest::TempPath("esperado.csv");
    const TShellRun expected = Run(KALVO_STOCK_EXE, "--db '" + db + "' --format csv -o '" + csv + "'");
    ASSERT_EQ(expected.ExitCode, 0) << expected.Output;

    struct TLocaleCase {
        const char* Name;
        std::string Environment;
    } const cases[] = {{"pt_BR", ptBR}, {"C", "LANG=C LC_ALL=C"}};
    std::string books;
    for (const TLocaleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string book = screentest::TempPath(std::string("tela-") + c.Name + ".xlsx");
        const TShellRun run = Run(KALVO_STOCK_SCREEN_EXE, "--db '" + db + "' --export '" + book + "'", c.Environment);
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        // The screen's line for the finished export, and none of Qt's noise.
        EXPECT_NE(run.Output.find("kalvo-stock-screen: exportado para " + book + " ("), std::string::npos)
            << run.Output;
        for (const char* noise : {"XDG_RUNTIME_DIR", "propagateSizeHints"})
            EXPECT_EQ(run.Output.find(noise), std::string::npos) << run.Output;
        books += " '" + book + "'";
    }
    const TShellRun read = RunShell(std::string(KALVO_PYTHON) + " " + KALVO_WORKBOOK_READERS + " '" +
                                    screentest::TempPath("libreoffice") + "' '" + csv + "'" + books + " 2>&1");
    EXPECT_EQ(read.ExitCode, 0) << read.Output;
    EXPECT_NE(read.Output.find("ok " + screentest::TempPath("tela-pt_BR.xlsx")), std::string::npos) << read.Output;
    EXPECT_NE(read.Output.find("ok " + screentest::TempPath("tela-C.xlsx")), std::string::npos) << read.Output;
}

TEST_F(ScreenTool, ExportTakesOnlyASpreadsheetName) {
    const TShellRun run = Run(KALVO_STOCK_SCREEN_EXE, "--db x --export lista.pdf");
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output,
              "kalvo-stock-screen: --export quer um arquivo .xlsx ou .csv; veja kalvo-stock-screen --help\n");
    // A folder that is not there: the screen's box, on standard error, and a failed run.
    const TShellRun nowhere =
        Run(KALVO_STOCK_SCREEN_EXE, "--db '" + Sample() + "' --export '" + screentest::TempPath("sem/lista.csv") + "'");
    EXPECT_EQ(nowhere.ExitCode, 1) << nowhere.Output;
    EXPECT_NE(nowhere.Output.find("Não foi possível criar o arquivo"), std::string::npos) << nowhere.Output;
}

// A screen opened and closed without "Calcular" keeps the sort and widths the user left: it used to
// save its designed layout over them.
TEST_F(ScreenTool, AnOpenAndCloseWithoutCalcularKeepsTheSavedLayout) {
    // The registry this program reads is the one the tool gets.
    Registry = std::getenv("KRV_HKCU_FILE");
    const std::string caption = "Estoque de Produtos";
    {
        TRegIniFile registry(GridSettingsKey);
        registry.WriteString(caption, "Ordenacao", "Nome");
        registry.WriteString(caption, "Larguras", "Nome=333");
    }
    // Opened, then closed as its close button closes it (SIGTERM takes that path).
    const TShellRun run = RunShell("env -u DISPLAY KRV_HKCU_FILE='" + Registry +
                                   "' QT_QPA_PLATFORM=offscreen LANG=C LC_ALL=C '" + KALVO_STOCK_SCREEN_EXE +
                                   "' --db '" + Sample() + "' 2>&1 & pid=$!; sleep 2; kill -TERM $pid; wait $pid");
    ASSERT_EQ(run.ExitCode, 143) << run.Output;
    TRegIniFile registry(GridSettingsKey);
    EXPECT_EQ(registry.ReadString(caption, "Ordenacao", "?"), "Nome");
    EXPECT_NE(registry.ReadString(caption, "Larguras", "").find("Nome=333"), std::string::npos);
}

} // namespace
} // namespace kalvo
