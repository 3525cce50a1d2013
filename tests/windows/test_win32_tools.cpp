// The Windows tools of dist/ as a person runs them from a console, under Wine, in multi-tier mode
// against an HTTP peer on 127.0.0.1: Ctrl-C (the console's control event, as the keyboard gives it)
// stops kalvo-stock.exe while it waits on the server, with one line, status 130 and no output file,
// and closes krv-host.exe's screen as "Fechar módulo" does; a proxy refusing its credentials and the
// web time-outs end kalvo-stock.exe with the line that says which.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "screen/GridSettings.h"
#include "tests/windows/LoopbackServer.h"
#include "tests/windows/RegistryValues.h"

namespace kalvo {
namespace {

const std::string Dist = KALVO_DIST;

// The multi-tier settings for one test.
class TWebSettings : public test::TRegistryValues {
public:
    explicit TWebSettings(const std::vector<std::pair<std::string, std::string>>& values)
        : TRegistryValues(test::GeneralKey, values) {}
};

// A folder of the test's own under the prefix's temporary folder, removed with what is in it.
class TFolder {
public:
    TFolder() {
        char base[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH, base);
        FPath = std::string(base) + "kalvo-tools-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount());
        CreateDirectoryA(FPath.c_str(), nullptr);
    }
    ~TFolder() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((FPath + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do DeleteFileA((FPath + "\\" + found.cFileName).c_str());
            while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(FPath.c_str());
    }
    std::string File(const std::string& name) const { return FPath + "\\" + name; }

private:
    std::string FPath;
};

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The text of a file, line ends as "\n".
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string plain;
    for (const char c : text)
        if (c != '\r') plain += c;
    return plain;
}

struct TToolRun {
    DWORD Exit = STILL_ACTIVE;
    std::string Out, Err;
    double Seconds = 0;
};

// Runs a tool of dist/ on a console of its own, as from a command prompt, its output and errors into
// files of `folder`; `whileRunning` is called every 20 ms with the tool's process id and its standard
// error so far and returns true once it has done what it came for. A tool still running after `limitMs` is ended
// (status STILL_ACTIVE).
TToolRun RunTool(const std::string& program, const std::string& arguments, const TFolder& folder,
                 const std::function<bool(DWORD process, const std::string& err)>& whileRunning = {},
                 int limitMs = 30000) {
    const std::string outPath = folder.File(program + ".out"), errPath = folder.File(program + ".err");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string command = "\"" + Dist + "\\" + program + "\" " + arguments;
    PROCESS_INFORMATION process{};
    TToolRun run;
    const auto start = std::chrono::steady_clock::now();
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        ADD_FAILURE() << command << ": " << GetLastError();
        return run;
    }
    bool done = !whileRunning;
    for (int waited = 0; WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT; waited += 20) {
        if (!done) done = whileRunning(process.dwProcessId, Text(errPath));
        if (waited > limitMs) {
            TerminateProcess(process.hProcess, STILL_ACTIVE);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
    }
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    GetExitCodeProcess(process.hProcess, &run.Exit);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.Out = Text(outPath);
    run.Err = Text(errPath);
    return run;
}

// Ctrl-C typed on the tool's console: the test joins that console for the moment it takes to raise
// the event there (every process on it gets it; the test's own handler takes it for the test).
void PressCtrlC(DWORD tool) {
    FreeConsole();
    ASSERT_TRUE(AttachConsole(tool)) << GetLastError();
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    Sleep(100);
    FreeConsole();
}

class WindowsTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SetConsoleCtrlHandler(
            [](DWORD event) __attribute__((stdcall))->BOOL { return event == CTRL_C_EVENT; }, TRUE);
        SetEnvironmentVariableA("KRV_PASSWORD", "s3nha");
    }
};

std::string LoginThenSilence(const std::string& request) {
    return request.find("/login") != std::string::npos ? test::TLoopbackServer::Response("200 OK", "true") : "";
}

TEST_F(WindowsTools, CtrlCStopsKalvoStockAndClosesKrvHostsScreen) {
    test::TLoopbackServer server(LoginThenSilence);
    TWebSettings web({{"WebServerActive", "1"}, {"URLBase", server.Url()}});
    TFolder folder;

    // kalvo-stock.exe while the server holds the query: the transfer is dropped, one line, 130, and
    // the output file it was to write does not exist.
    const std::string output = folder.File("estoque.csv");
    bool pressed = false;
    const TToolRun stock = RunTool("kalvo-stock.exe", "--db KRV --format csv -o \"" + output + "\"", folder,
                                   [&](DWORD tool, const std::string&) {
                                       if (server.Requests() < 2) return false;
                                       Sleep(300);
                                       PressCtrlC(tool);
                                       return pressed = true;
                                   });
    EXPECT_TRUE(pressed) << "the query never reached the server: " << stock.Err;
    EXPECT_EQ(stock.Exit, 130u) << stock.Err;
    EXPECT_EQ(stock.Err, "kalvo-stock: interrompido\n");
    EXPECT_TRUE(stock.Out.empty()) << stock.Out;
    EXPECT_FALSE(Exists(output)) << "a partial output file";
    EXPECT_LT(stock.Seconds, 10.0);

    // krv-host.exe with the screen open: Ctrl-C closes it as "Fechar módulo" does (the module tells
    // the host, and the screen's close stores the grid's columns), then the program ends with 130,
    // within the grace time.
    const std::string caption = "Estoque Sinal " + std::to_string(GetCurrentProcessId());
    const std::string gridKey = std::string(GridSettingsKey) + "\\" + caption;
    pressed = false;
    const TToolRun host = RunTool("krv-host.exe", "--db KRV --caption \"" + caption + "\"", folder,
                                  [&](DWORD tool, const std::string& err) {
                                      if (err.find("SetLibOpen(1)") == std::string::npos) return false;
                                      Sleep(500);
                                      PressCtrlC(tool);
                                      return pressed = true;
                                  });
    EXPECT_TRUE(pressed) << "the screen never opened: " << host.Err;
    EXPECT_EQ(host.Exit, 130u) << host.Err;
    EXPECT_NE(host.Err.find("ResetLibOpen(1)"), std::string::npos) << host.Err;
    EXPECT_EQ(host.Err.find("interrompido"), std::string::npos) << "the grace time ran out: " << host.Err;
    HKEY grid = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, gridKey.c_str(), 0, KEY_READ, &grid), ERROR_SUCCESS)
        << "the screen's close did not run";
    if (grid) {
        EXPECT_EQ(RegQueryValueExA(grid, "Larguras", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        RegCloseKey(grid);
        RegDeleteKeyA(HKEY_CURRENT_USER, gridKey.c_str());
    }
}

// What kalvo-stock.exe says when the web path fails on the way, one case a peer on 127.0.0.1: the
// line, status 1, no output file.
TEST_F(WindowsTools, KalvoStockSaysWhyTheWebPathFailed) {
    test::TLoopbackServer refusingProxy([](const std::string&) {
        return test::TLoopbackServer::Response("407 Proxy Authentication Required", "",
                                               "Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
    });
    test::TLoopbackServer silent(LoginThenSilence);
    test::TLoopbackServer backlogged{test::TLoopbackServer::TBacklogged{}};
    // The 32-bit program's address space is what an unbounded answer exhausted.
    test::TLoopbackServer huge([](const std::string& request) {
        if (request.find("/login") != std::string::npos) return test::TLoopbackServer::Response("200 OK", "true");
        return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10737418240\r\n\r\n") +
               std::string(65536, 'a');
    });
    test::TLoopbackServer redirecting([](const std::string& request) {
        if (request.find("/login") != std::string::npos) return test::TLoopbackServer::Response("200 OK", "true");
        return test::TLoopbackServer::Response("302 Found", "", "Location: http://127.0.0.1:9/outro\r\n");
    });
    const std::string proxyPort = std::to_string(refusingProxy.Port());
    struct TCase {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> Settings;
        std::string Line;
    } cases[] = {
        {"a proxy refusing its credentials",
         {{"URLBase", "http://127.0.0.1:9"},
          {"ProxyEnabled", "1"},
          {"ProxyHost", "127.0.0.1"},
          {"ProxyPorta", proxyPort},
          {"ProxyUsuario", "ana"},
          {"ProxySenha", "errada"}},
         "kalvo-stock: O proxy 127.0.0.1:" + proxyPort +
             " recusou a autenticação (HTTP 407): confira o usuário e a senha do proxy\n"},
        {"a server that stops answering",
         {{"URLBase", silent.Url()}, {"WebServerStallTimeout", "2"}},
         "kalvo-stock: Tempo esgotado: o servidor parou de responder (nenhum dado em 2 s) (" + silent.Url() +
             "/ikrvwebserver.dll/sql)\n"},
        {"a server that never takes the connection",
         {{"URLBase", backlogged.Url()}, {"WebServerConnectTimeout", "1"}},
         "kalvo-stock: Tempo esgotado: o servidor não aceitou a conexão em 1 s (" + backlogged.Url() +
             "/ikrvwebserver.dll/login)\n"},
        {"a server announcing 10 GB",
         {{"URLBase", huge.Url()}},
         "kalvo-stock: Resposta grande demais: a resposta do servidor passa do limite de 256 MB (" + huge.Url() +
             "/ikrvwebserver.dll/sql)\n"},
        {"a redirect",
         {{"URLBase", redirecting.Url()}},
         "kalvo-stock: O servidor redirecionou o pedido para http://127.0.0.1:9/outro (HTTP 302): confira o "
         "endereço do servidor (" +
             redirecting.Url() + "/ikrvwebserver.dll/sql)\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<std::string, std::string>> settings = c.Settings;
        settings.insert(settings.begin(), {"WebServerActive", "1"});
        TWebSettings web(settings);
        TFolder folder;
        const std::string output = folder.File("estoque.csv");
        const TToolRun run = RunTool("kalvo-stock.exe", "--db KRV --format csv -o \"" + output + "\"", folder);
        EXPECT_EQ(run.Exit, 1u) << run.Err;
        EXPECT_EQ(run.Err, c.Line);
        EXPECT_FALSE(Exists(output));
    }
}

} // namespace
} // namespace kalvo
