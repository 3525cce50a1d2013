// Every tool answers --help with its usage in Portuguese, within 80 columns and status 0, with no
// display at all (no DISPLAY, WAYLAND_DISPLAY or Qt platform); a screen tool run without a display
// says so in one line; an option is never taken for a file name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/ShellRun.h"

namespace {

using kalvo::testsupport::RunShell;
using kalvo::testsupport::TShellRun;

TShellRun RunTool(const std::string& exe, const std::string& args) {
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + exe + "' " + args + " 2>&1");
}

// The widest line of a text, in characters (UTF-8 continuation bytes do not count).
std::size_t WidestLine(const std::string& text) {
    std::istringstream lines(text);
    std::size_t widest = 0;
    for (std::string line; std::getline(lines, line);)
        widest = std::max<std::size_t>(widest, std::count_if(line.begin(), line.end(), [](char c) {
                                           return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                       }));
    return widest;
}

TEST(ToolHelp, EveryToolPrintsItsUsageInPortugueseWithoutADisplay) {
    struct TTool {
        const char* Exe;
        const char* Start;
    } tools[] = {
        {KRV_HOST_EXE, "uso: krv-host"},
        {KALVO_STOCK_EXE, "uso: kalvo-stock"},
        {KALVO_STOCK_SCREEN_EXE, "uso: kalvo-stock-screen"},
        {KRV_SAMPLEDB_EXE, "uso: krv-sampledb"},
        {KRV_PACKET_EXE, "uso: krv-packet"},
        {KRV_APPSERVER_EXE, "krv-appserver: o servidor de aplicação"},
    };
    int ran = 0;
    for (const TTool& tool : tools) {
        if (std::string(tool.Exe).empty()) continue;
        ++ran;
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool.Exe) + " " + flag);
            const TShellRun run = RunTool(tool.Exe, flag);
            EXPECT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_EQ(run.Output.rfind(tool.Start, 0), 0u) << run.Output;
            EXPECT_EQ(run.Output.find("usage"), std::string::npos) << run.Output;
            EXPECT_LE(WidestLine(run.Output), 80u) << run.Output; // a terminal's width
        }
    }
    EXPECT_GT(ran, 0);
}

// What the usage promises: krv-host's first lines name every option it takes, and kalvo-stock's
// --all-time says which products that view lists.
TEST(ToolHelp, TheUsageTellsWhatTheToolDoes) {
    if (!std::string(KRV_HOST_EXE).empty()) {
        const std::string usage = RunTool(KRV_HOST_EXE, "--help").Output;
        const std::string synopsis = usage.substr(0, usage.find("\n\n"));
        for (const char* option :
             {"--module", "--db", "--user", "--caption", "--calculate", "--totals", "--screenshot"})
            EXPECT_NE(synopsis.find(option), std::string::npos) << option << " missing from\n" << synopsis;
    }
    if (!std::string(KALVO_STOCK_EXE).empty()) {
        const std::string usage = RunTool(KALVO_STOCK_EXE, "--help").Output;
        EXPECT_NE(usage.find("só\n                      dos produtos com estoque acima de 0"), std::string::npos)
            << usage;
        EXPECT_EQ(usage.find("qualquer estoque"), std::string::npos) << usage;
    }
}

// Without a display a screen tool ends with one Portuguese line and status 1, as it does when the
// display it names does not answer, never with Qt's abort (status 134) and its English lines.
TEST(ToolHelp, AScreenToolWithoutADisplaySaysSoInOneLine) {
    const char* remedy = "; use xvfb-run ou QT_QPA_PLATFORM=offscreen\n";
    for (const std::string tool : {KALVO_STOCK_SCREEN_EXE, KRV_HOST_EXE}) {
        if (tool.empty()) continue;
        const std::string name = std::filesystem::path(tool).filename().string();
        const std::string shot = std::filesystem::temp_directory_path() / (name + std::to_string(getpid()) + ".png");
        const std::string args = " --db x --calculate --screenshot " + shot;
        const TShellRun none = RunTool(tool, args);
        EXPECT_EQ(none.ExitCode, 1) << none.Output;
        EXPECT_EQ(none.Output, name + ": não foi possível abrir a tela (DISPLAY não definido)" + remedy);
        // A display that is named but does not answer: a socket nobody listens on.
        const TShellRun silent = RunShell("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=127.0.0.1:5999 '" + tool +
                                          "'" + args + " 2>&1");
        EXPECT_EQ(silent.ExitCode, 1) << silent.Output;
        EXPECT_EQ(silent.Output,
                  name + ": não foi possível abrir a tela (DISPLAY=127.0.0.1:5999 não responde)" + remedy);
        EXPECT_FALSE(std::filesystem::exists(shot));
    }
}

// krv-host reads its options with Qt's parser, whose errors are English: it words them itself.
TEST(ToolHelp, KrvHostNamesAWrongOptionInPortuguese) {
    if (std::string(KRV_HOST_EXE).empty()) GTEST_SKIP() << "krv-host is not built";
    const struct {
        const char* Args;
        const char* Line;
    } cases[] = {
        {"--bogus", "krv-host: opção desconhecida: --bogus; veja krv-host --help\n"},
        {"--db", "krv-host: --db precisa de um valor; veja krv-host --help\n"},
        {"--db x sobra", "krv-host: argumento inesperado: sobra; veja krv-host --help\n"},
    };
    for (const auto& c : cases) {
        // Qt's own start-up lines (XDG_RUNTIME_DIR and the like) are not the tool's: only its own count.
        const TShellRun run = RunShell("(QT_QPA_PLATFORM=offscreen '" + std::string(KRV_HOST_EXE) + "' " + c.Args +
                                       " 2>&1; echo \"status $?\") | grep -E '^(krv-host|status)'");
        EXPECT_EQ(run.Output, std::string(c.Line) + "status 2\n") << c.Args;
    }
}

TEST(ToolHelp, KrvSampledbTakesNoOptionForAFileName) {
    if (std::string(KRV_SAMPLEDB_EXE).empty()) GTEST_SKIP() << "krv-sampledb is not built";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kalvo-sampledb-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const TShellRun inside = RunTool(KRV_SAMPLEDB_EXE, "-v");
    EXPECT_EQ(inside.ExitCode, 2) << inside.Output;
    EXPECT_EQ(inside.Output, "krv-sampledb: opção desconhecida: -v; veja krv-sampledb --help\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "an option became a file";
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

} // namespace
