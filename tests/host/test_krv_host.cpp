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
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo::hosttest {
namespace {

// ExitCode stays -1 when the command could not be started or did not exit normally, so it cannot
// be mistaken for a status the program returned.
struct TRun {
    int ExitCode = -1;
    std::string Output;
};

// Runs krv-host through the shell and waits for it to end. The offscreen platform removes the need
// for a display, and standard error is merged into Output because messages go to both streams.
// Callers put single quotes around the paths inside the arguments themselves.
TRun RunHost(const std::string& arguments, const std::string& registry) {
    const std::string command =
        "QT_QPA_PLATFORM=offscreen KRV_HKCU_FILE='" + registry + "' '" KRV_HOST_EXE "' " + arguments + " 2>&1";
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Output.append(buffer, read);
    // The loop above reads up to end of file first; a program still writing to a full pipe would
    // otherwise never finish. pclose then gives the wait status, from which the exit code has to
    // be extracted.
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class KrvHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The build passes an empty path when the program was not built.
        if (std::string(KRV_HOST_EXE).empty()) GTEST_SKIP() << "krv-host is not built";
        EmptyDatabase(); // the process's Firebird set-up, which the host inherits
        Folder = NewTempFolder("krv-host");
    }
    std::string Folder;
};

TEST_F(KrvHost, OpensTheScreenFromTheModulesMenuEntryCalculatesAndSavesTheWindow) {
    TSampleOptions sample;
    sample.Products = 300;
    sample.Lines = 3000;
    sample.File = Folder + "/estoque.fdb";
    CreateSampleDatabase(sample);
    const std::string shot = Folder + "/tela.png";

    const TRun run =
        RunHost("--db '" + sample.File + "' --calculate --screenshot '" + shot + "'", Folder + "/HKCU.reg");
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("Direção › Estoque de Produtos (ícones 14, 23)"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("SetLibOpen(1001)"), std::string::npos) << run.Output;
    // The host prints "caixa" before the text of each message box it reports, so its absence means
    // that start-up and the calculation raised none.
    EXPECT_EQ(run.Output.find("caixa"), std::string::npos) << run.Output;
    const auto rows = run.Output.find("Calcular: ");
    ASSERT_NE(rows, std::string::npos) << run.Output;
    // "Calcular: " is 10 characters long, so the number starts at rows + 10; stoi stops at the
    // first character that is not part of it. The assertion above keeps a missing line from giving
    // an offset based on npos.
    EXPECT_GT(std::stoi(run.Output.substr(rows + 10)), 0);
    // The image is null when the file is missing or cannot be decoded, so this checks both that it
    // was saved and that it is a real picture.
    const QImage image(QString::fromStdString(shot));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 600);
}

// --totals prints the four totals as the screen's labels show them: the same lines kalvo-stock prints
// for the same database.
TEST_F(KrvHost, TotalsAfterCalculateAreTheLabelsOfTheScreenAsKalvoStockPrintsThem) {
    if (std::string(KALVO_STOCK_EXE).empty()) GTEST_SKIP() << "kalvo-stock is not built";
    TSampleOptions sample;
    sample.Products = 300;
    sample.Lines = 3000;
    sample.File = Folder + "/estoque.fdb";
    CreateSampleDatabase(sample);

    // Both programs get the same registry file as well as the same database, so a difference in
    // settings cannot explain a difference in totals.
    const std::string registry = Folder + "/HKCU.reg";
    const TRun host = RunHost("--db '" + sample.File + "' --calculate --totals", registry);
    ASSERT_EQ(host.ExitCode, 0) << host.Output;
    // grep keeps the lines that begin with "Total ", the same rule the loop below applies to the
    // host's output.
    const std::string stockCommand = "KRV_HKCU_FILE='" + registry + "' '" KALVO_STOCK_EXE "' --db '" + sample.File +
                                     "' --format table | grep '^Total '";
    std::string expected;
    FILE* pipe = popen(stockCommand.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) expected.append(buffer, read);
    pclose(pipe);
    // Without this check, two empty results would compare equal and the test would pass with
    // nothing printed.
    ASSERT_NE(expected.find("Total Geral: "), std::string::npos) << expected;
    std::string printed;
    // Walks the output line by line and keeps each newline, so the comparison is exact to the
    // byte. For "ab\nTotal" the first line ends at 2, three characters are taken and the next
    // starts at 3; the last has no newline, so it runs to the end and stops the loop.
    for (std::size_t start = 0; start < host.Output.size();) {
        const std::size_t end = host.Output.find('\n', start);
        const std::string line = host.Output.substr(start, end == std::string::npos ? end : end - start + 1);
        // Searching backwards from position 0 can match only at 0, which makes this a prefix test.
        if (line.rfind("Total ", 0) == 0) printed += line;
        start = end == std::string::npos ? host.Output.size() : end + 1;
    }
    EXPECT_EQ(printed, expected) << host.Output;
}

TEST_F(KrvHost, UnattendedRunReportsTheLimitedStartBoxFailsAndStillSavesTheWindow) {
    const std::string shot = Folder + "/tela.png";
    const TRun run = RunHost("--db '" + Folder + "/nao-existe.fdb' --screenshot '" + shot + "'", Folder + "/HKCU.reg");
    // Nobody could click the box: it went to standard error, and the run failed.
    ASSERT_EQ(run.ExitCode, 1) << run.Output;
    EXPECT_NE(run.Output.find("caixa \"Informação\": Módulo iniciando com recursos limitados."), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("SetLibOpen(1001)"), std::string::npos) << run.Output;
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST_F(KrvHost, AnUnattendedRunWithoutADatabaseEndsAtOnce) {
    const TRun run = RunHost("--calculate --screenshot '" + Folder + "/x.png'", Folder + "/HKCU.reg");
    // Status 2 separates a refused command line from status 1, which a run that started and then
    // failed returns.
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
    EXPECT_NE(run.Output.find("krv-host: --calculate, --totals e --screenshot precisam de --db; veja krv-host --help"),
              std::string::npos)
        << run.Output;
}

// Ctrl-C and SIGTERM close the screen from outside as "Fechar módulo" does (the module tells the
// host with ResetLibOpen) and end the program with the signal's status.
TEST_F(KrvHost, SignalsCloseTheScreenAsFecharModuloDoesAndEnd) {
    TSampleOptions sample;
    sample.Products = 50;
    sample.Lines = 200;
    sample.File = Folder + "/sinal.fdb";
    CreateSampleDatabase(sample);
    // Each signal gets a new process and its own log, host-15.log for SIGTERM and host-2.log for
    // SIGINT, so text from the first run cannot satisfy the second.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string log = Folder + "/host-" + std::to_string(signal) + ".log";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set after the fork, so the test process keeps its own environment.
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("KRV_HKCU_FILE", (Folder + "/HKCU.reg").c_str(), 1);
            freopen(log.c_str(), "w", stderr);
            freopen("/dev/null", "w", stdout);
            execl(KRV_HOST_EXE, KRV_HOST_EXE, "--db", sample.File.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit skips the exit handlers and buffered output that
            // the child inherited from the test process.
            _exit(127);
        }
        std::string output;
        // Waits up to 400 times 25 ms, 10 seconds, for the line that shows the screen is open; a
        // signal sent earlier would test something else. The whole log is read again on each pass.
        for (int i = 0; i < 400 && output.find("SetLibOpen(1001)") == std::string::npos; ++i) {
            usleep(25000);
            std::ifstream in(log);
            output.assign(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_NE(output.find("SetLibOpen(1001)"), std::string::npos) << output;
        kill(pid, signal);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the program runs and the pid once it has ended,
        // which also stores the status.
        for (int i = 0; i < 400 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(25000);
        // If the loop already collected the child, this call fails with -1 and leaves the status
        // as it was. Only a program that is still running gives 0.
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            // Collects the killed process so that it does not remain as a zombie.
            waitpid(pid, &status, 0);
            FAIL() << "krv-host ignored the signal";
        }
        // Reads the log once more, since ResetLibOpen is written while the program shuts down.
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(WIFEXITED(status)) << output;
        // The shell's convention for signals: 143 for SIGTERM and 130 for SIGINT. The program must
        // still exit normally with that number, not be killed by the signal.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << output;
        EXPECT_NE(output.find("ResetLibOpen(1001)"), std::string::npos) << output;
        EXPECT_EQ(output.find("interrompido"), std::string::npos) << "the grace time ran out: " << output;
    }
}

} // namespace
} // namespace kalvo::hosttest
