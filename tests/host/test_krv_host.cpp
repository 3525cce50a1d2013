// krv-host end to end: the host program loads the library by path, opens the screen, presses
// "Calcular" and saves its window, with nobody at the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/host/HostTestSupport.h"
#include "tests/support/ShellRun.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo::hosttest {
namespace {

using testsupport::RunShell;
using testsupport::TShellRun;

TShellRun RunHost(const std::string& arguments, const std::string& registry) {
    return RunShell("QT_QPA_PLATFORM=offscreen KRV_HKCU_FILE='" + registry + "' '" KRV_HOST_EXE "' " + arguments +
                    " 2>&1");
}

class KrvHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KRV_HOST_EXE).empty()) GTEST_SKIP() << "krv-host is not built";
        EmptyDatabase(); // the process's Firebird set-up, which the host inherits
        Folder = NewTempFolder("krv-host");
    }
    // A sample database `name` in the test's folder; its path.
    std::string CreateSample(const std::string& name, int products, int lines) const {
        TSampleOptions sample;
        sample.Products = products;
        sample.Lines = lines;
        sample.File = Folder + "/" + name;
        CreateSampleDatabase(sample);
        return sample.File;
    }
    std::string Folder;
};

TEST_F(KrvHost, OpensTheScreenFromTheModulesMenuEntryCalculatesAndSavesTheWindow) {
    const std::string database = CreateSample("estoque.fdb", 300, 3000);
    const std::string shot = Folder + "/tela.png";

    const TShellRun run =
        RunHost("--db '" + database + "' --calculate --screenshot '" + shot + "'", Folder + "/HKCU.reg");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("Direção › Estoque de Produtos (ícones 14, 23)"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("SetLibOpen(1001)"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("caixa"), std::string::npos) << run.Output;
    const auto rows = run.Output.find("Calcular: ");
    ASSERT_NE(rows, std::string::npos) << run.Output;
    EXPECT_GT(std::stoi(run.Output.substr(rows + 10)), 0);
    const QImage image(QString::fromStdString(shot));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 600);
}

// --totals prints the four totals as the screen's labels show them: the same lines kalvo-stock prints
// for the same database.
TEST_F(KrvHost, TotalsAfterCalculateAreTheLabelsOfTheScreenAsKalvoStockPrintsThem) {
    if (std::string(KALVO_STOCK_EXE).empty()) GTEST_SKIP() << "kalvo-stock is not built";
    const std::string database = CreateSample("estoque.fdb", 300, 3000);

    const std::string registry = Folder + "/HKCU.reg";
    const TShellRun host = RunHost("--db '" + database + "' --calculate --totals", registry);
    ASSERT_EQ(host.ExitCode, 0) << host.Output;
    const std::string stockCommand = "KRV_HKCU_FILE='" + registry + "' '" KALVO_STOCK_EXE "' --db '" + database +
                                     "' --format table | grep '^Total '";
    const TShellRun stock = RunShell(stockCommand);
    ASSERT_NE(stock.ExitCode, -1) << "the command did not run";
    const std::string& expected = stock.Output;
    ASSERT_NE(expected.find("Total Geral: "), std::string::npos) << expected;
    std::string printed;
    for (std::size_t start = 0; start < host.Output.size();) {
        const std::size_t end = host.Output.find('\n', start);
        const std::string line = host.Output.substr(start, end == std::string::npos ? end : end - start + 1);
        if (line.rfind("Total ", 0) == 0) printed += line;
        start = end == std::string::npos ? host.Output.size() : end + 1;
    }
    EXPECT_EQ(printed, expected) << host.Output;
}

TEST_F(KrvHost, UnattendedRunReportsTheLimitedStartBoxFailsAndStillSavesTheWindow) {
    const std::string shot = Folder + "/tela.png";
    const TShellRun run =
        RunHost("--db '" + Folder + "/nao-existe.fdb' --screenshot '" + shot + "'", Folder + "/HKCU.reg");
    // Nobody could click the box: it went to standard error, and the run failed.
    ASSERT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find("caixa \"Informação\": Módulo iniciando com recursos limitados."), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("SetLibOpen(1001)"), std::string::npos) << run.Output;
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(KrvHost, AnUnattendedRunWithoutADatabaseEndsAtOnce) {
    const TShellRun run = RunHost("--calculate --screenshot '" + Folder + "/x.png'", Folder + "/HKCU.reg");
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
    EXPECT_NE(run.Output.find("krv-host: --calculate, --totals e --screenshot precisam de --db; veja krv-host --help"),
              std::string::npos)
        << run.Output;
}

// Ctrl-C and SIGTERM close the screen from outside as "Fechar módulo" does (the module tells the
// host with ResetLibOpen) and end the program with the signal's status.
TEST_F(KrvHost, SignalsCloseTheScreenAsFecharModuloDoesAndEnd) {
    const std::string database = CreateSample("sinal.fdb", 50, 200);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string log = Folder + "/host-" + std::to_string(signal) + ".log";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KRV_HKCU_FILE", (Folder + "/HKCU.reg").c_str(), 1);
            freopen(log.c_str(), "w", stderr);
            freopen("/dev/null", "w", stdout);
            execl(KRV_HOST_EXE, KRV_HOST_EXE, "--db", database.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string output;
        for (int i = 0; i < 400 && output.find("SetLibOpen(1001)") == std::string::npos; ++i) {
            usleep(25000);
            std::ifstream in(log);
            output.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_NE(output.find("SetLibOpen(1001)"), std::string::npos) << output;
        kill(pid, signal);
        int status = 0;
        for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(25000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "krv-host ignored the signal";
        }
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << output;
        EXPECT_NE(output.find("ResetLibOpen(1001)"), std::string::npos) << output;
        EXPECT_EQ(output.find("interrompido"), std::string::npos) << "the grace time ran out: " << output;
    }
}

} // namespace
} // namespace kalvo::hosttest
