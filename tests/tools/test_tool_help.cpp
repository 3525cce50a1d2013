// Every tool answers --help with its usage in Portuguese and status 0, with no display at all (no
// DISPLAY, WAYLAND_DISPLAY or Qt platform), and an option is never taken for a file name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct TRun {
    int Exit = -1;
    std::string Out;
};

// Runs a tool through the shell with the display variables removed from its environment. The
// quotes keep the path one word, while args is left for the shell to split. Errors join the
// output, so one string holds whatever the tool said.
TRun RunTool(const std::string& exe, const std::string& args) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + exe + "' " + args + " 2>&1";
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // Exit stays -1 here, as it also does for a tool ended by a signal, so neither can pass for a
    // real status.
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
    const int status = pclose(pipe);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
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
        // An empty path stands for a tool that is not built; it is passed over.
        if (std::string(tool.Exe).empty()) continue;
        ++ran;
        for (const char* flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(tool.Exe) + " " + flag);
            const TRun run = RunTool(tool.Exe, flag);
            EXPECT_EQ(run.Exit, 0) << run.Out;
            // rfind from position 0 is a test of how the output starts.
            EXPECT_EQ(run.Out.rfind(tool.Start, 0), 0u) << run.Out;
            EXPECT_EQ(run.Out.find("usage"), std::string::npos) << run.Out;
        }
    }
    // Without this the test would pass with no tool run.
    EXPECT_GT(ran, 0);
}

TEST(ToolHelp, KrvSampledbTakesNoOptionForAFileName) {
    if (std::string(KRV_SAMPLEDB_EXE).empty()) GTEST_SKIP() << "krv-sampledb is not built";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kalvo-sampledb-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The child inherits this empty working folder, so a file created under the name "-v" would
    // land here and be noticed below.
    std::filesystem::current_path(dir);
    const TRun inside = RunTool(KRV_SAMPLEDB_EXE, "-v");
    EXPECT_EQ(inside.Exit, 2) << inside.Out;
    EXPECT_EQ(inside.Out, "krv-sampledb: opção desconhecida: -v; veja krv-sampledb --help\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "an option became a file";
    // Leaves the folder before it is removed, so later tests do not start in a deleted directory.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}

} // namespace
