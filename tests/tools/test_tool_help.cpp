// Every tool answers --help with its usage in Portuguese and status 0, with no display at all (no
// DISPLAY, WAYLAND_DISPLAY or Qt platform), and an option is never taken for a file name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ShellRun.h"

namespace {

using kalvo::testsupport::RunShell;
using kalvo::testsupport::TShellRun;

TShellRun RunTool(const std::string& exe, const std::string& args) {
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + exe + "' " + args + " 2>&1");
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
        }
    }
    EXPECT_GT(ran, 0);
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
