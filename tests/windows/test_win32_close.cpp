// The host closing or quitting, under Wine: the host's window closed (its close box or Alt+F4, both the
// system's SC_CLOSE) or the host's quit (PostQuitMessage) with the screen at rest, while a query waits
// on the server, a message box is up, the preview is open or a box stands over the preview:
// each time the host's own loop gets its quit within 2 s and the module has reported its close. Then
// krv-host.exe as the person runs it: closed during a multi-tier "Calcular", the process ends within
// 2 s; "Fechar módulo" during the transfer closes the screen at once. And the boxes the module owes:
// no printer, a server that is down at start-up.
#include "Win32HostFixture.h"

#include <commctrl.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/ModuleStartup.h"
#include "platform/report/ReportPreview.h"
#include "screen/UKalvo.h"
#include "tests/windows/LoopbackServer.h"
#include "tests/windows/RegistryValues.h"

namespace kalvo {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string LoginThenSilence(const std::string& request) {
    return request.find("/login") != std::string::npos ? test::TLoopbackServer::Response("200 OK", "true") : "";
}

std::string LoginThenErrorPage(const std::string& request) {
    if (request.find("/login") != std::string::npos) return test::TLoopbackServer::Response("200 OK", "true");
    return test::TLoopbackServer::Response(
        "200 OK", "<HTML><HEAD><TITLE>KRV.Net</TITLE></HEAD><BODY><p align=center><strong><font face=Arial "
                  "color=#990000 size=6>Tabela bloqueada</font></strong></p></BODY></HTML>");
}

// What the host does when the module is busy; it runs once, from a thread timer of the host, whose
// ticks also come inside the module's own loops.
std::function<bool()> HostWaitsFor;
std::function<void()> HostDoes;
Clock::time_point HostDidAt;
bool HostDid = false;

void CALLBACK HostTick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (HostDid || !HostWaitsFor || !HostWaitsFor()) return;
    HostDid = true;
    KillTimer(nullptr, timer);
    HostDidAt = Clock::now();
    HostDoes();
}

// A host program whose main window's end is the program's end, as the ERP's is.
LRESULT CALLBACK QuitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefSubclassProc(window, message, wParam, lParam);
}

// Every printer of the prefix, removed: the machine has none.
void RemovePrinters() {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count)) return;
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(printers[i].pPrinterName, &printer, &access)) {
            DeletePrinter(printer);
            ClosePrinter(printer);
        }
    }
}

QAction* PreviewAction(const QString& text) {
    auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!preview) return nullptr;
    for (QAction* action : preview->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

bool PreviewUp() { return dynamic_cast<TReportPreview*>(QApplication::activeModalWidget()) != nullptr; }
bool BoxUp() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }

class Win32Close : public test::TWin32HostFixture {
protected:
    Win32Close() : TWin32HostFixture(test::LinkedModule(), 900, 500) {}

    void TearDown() override {
        HostWaitsFor = nullptr;
        HostDoes = nullptr;
        HostDid = false;
        TWin32HostFixture::TearDown();
    }

    TFormPrincipal* Open(const std::string& database, std::int32_t token) {
        CallProc("Estoque Fecho " + std::to_string(GetCurrentProcessId()), database, token);
        return qobject_cast<TFormPrincipal*>(ScreenWidget());
    }

    // The host's own loop, as the ERP runs it, until its quit or `milliseconds`: the quit's code, or
    // -1 when none came.
    static int HostLoopUntilQuit(int milliseconds) {
        const std::uint16_t saved = test::X87();
        test::SetX87(test::HostX87);
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        int code = -1;
        while (Clock::now() < end) {
            MSG message;
            if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                continue;
            }
            if (message.message == WM_QUIT) {
                code = static_cast<int>(message.wParam);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        test::SetX87(saved);
        return code;
    }
};

TEST_F(Win32Close, TheHostsCloseOrQuitAtAnyMomentReachesTheHostWithinTwoSeconds) {
    test::TLoopbackServer silent(LoginThenSilence), failing(LoginThenErrorPage);
    RemovePrinters();
    struct TState {
        const char* Name;
        const test::TLoopbackServer* Server; // null: the screen opens without a connection
        std::function<void(TFormPrincipal&)> Start;
        std::function<bool()> Reached;
    };
    auto calcular = [](TFormPrincipal& form) { form.AdvGlowButton1->click(); };
    auto imprimir = [](TFormPrincipal& form) { form.Imprimir1->trigger(); };
    const TState states[] = {
        {"the screen at rest", nullptr, [](TFormPrincipal&) {}, [] { return true; }},
        {"a query waiting on the server", &silent, calcular, [&] { return silent.Requests() >= 2; }},
        {"the server's message box", &failing, calcular, BoxUp},
        {"the preview", nullptr, imprimir, PreviewUp},
        {"the no-printer box over the preview", nullptr, imprimir,
         [] {
             if (QAction* print = PreviewAction(QStringLiteral("Imprimir"))) print->trigger();
             return BoxUp();
         }},
    };
    struct TAction {
        const char* Name;
        std::function<void(HWND host)> Do;
        int Code;
    };
    const TAction actions[] = {
        {"the window's close box", [](HWND host) { PostMessageW(host, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
        {"the host's quit", [](HWND) { PostQuitMessage(7); }, 7},
    };
    std::int32_t token = 8100;
    for (const TState& state : states)
        for (const TAction& action : actions) {
            SCOPED_TRACE(std::string(state.Name) + ", " + action.Name);
            if (&state != &states[0] || &action != &actions[0]) {
                TearDown();
                SetUp();
            }
            SetWindowSubclass(HostWindow(), QuitOnDestroy, 1, 0);
            const test::TRegistryValues web(test::GeneralKey,
                                            {{"WebServerActive", state.Server ? "1" : "0"},
                                             {"URLBase", state.Server ? state.Server->Url() : std::string()}});
            QPointer<TFormPrincipal> form = Open(state.Server ? "KRV" : "", ++token);
            ASSERT_FALSE(form.isNull());
            HoldBoxes(true); // the boxes of the busy module stay up for the host's close
            HostDid = false;
            HostWaitsFor = state.Reached;
            HostDoes = [&] { action.Do(HostWindow()); };
            const UINT_PTR tick = SetTimer(nullptr, 0, 30, HostTick);
            // The person's click or menu choice comes out of the host's loop.
            QTimer::singleShot(0, form, [&] { state.Start(*form); });
            const int code = HostLoopUntilQuit(20000);
            KillTimer(nullptr, tick);
            ASSERT_TRUE(HostDid) << "the state was never reached";
            EXPECT_EQ(code, action.Code) << "the host's loop never got its quit";
            EXPECT_LT(SecondsSince(HostDidAt), 2.0);
            EXPECT_EQ(Closed(), std::vector<std::int32_t>{token}) << "the module did not report its close";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box or the preview stayed";
            Pump(100);
            EXPECT_TRUE(form.isNull()) << "the screen lives on";
            HoldBoxes(false);
        }
}

TEST_F(Win32Close, WithoutAPrinterImprimirAndConfigurarPaginaSaySo) {
    RemovePrinters();
    QPointer<TFormPrincipal> form = Open("", 8201);
    ASSERT_FALSE(form.isNull());
    std::vector<std::string> seen;
    QTimer::singleShot(0, form, [&] { form->Imprimir1->trigger(); });
    HostWaitsFor = [&] {
        if (!PreviewUp()) return false;
        for (const char* name : {"Imprimir", "Configurar página"}) {
            const std::size_t before = Boxes().size();
            PreviewAction(QString::fromUtf8(name))->trigger(); // the fixture answers the box
            seen.push_back(Boxes().size() > before ? Boxes().back().Text : std::string("(no box)"));
        }
        return true;
    };
    HostDoes = [] { QApplication::activeModalWidget()->close(); };
    const UINT_PTR tick = SetTimer(nullptr, 0, 30, HostTick);
    Pump(3000);
    KillTimer(nullptr, tick);
    ASSERT_TRUE(HostDid) << "the preview did not open";
    EXPECT_EQ(seen, (std::vector<std::string>{NoPrinterMessage, NoPrinterMessage}));
}

TEST_F(Win32Close, AServerDownAtStartUpIsNamedInTheStartUpBox) {
    test::TLoopbackServer server(LoginThenSilence);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port() + 1); // nobody listens there
    const test::TRegistryValues web(test::GeneralKey, {{"WebServerActive", "1"}, {"URLBase", url}});
    ASSERT_NE(Open("KRV", 8301), nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    // The box shows the module's CR line breaks as lines.
    EXPECT_EQ(Boxes()[0].Text, std::string(LimitedStartMessage) +
                                   "\n\nNão foi possível conectar ao servidor (conexão recusada ou sem rota) (" + url +
                                   "/ikrvwebserver.dll/login)");
    EXPECT_EQ(Boxes()[0].Icon, QMessageBox::Information);
}

// A folder of the test's own under the prefix's temporary folder, removed with what is in it.
class TFolder {
public:
    TFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, base);
        FPath = std::wstring(base) + L"kalvo-close-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount());
        CreateDirectoryW(FPath.c_str(), nullptr);
    }
    ~TFolder() { Remove(FPath); }
    const std::wstring& Path() const { return FPath; }

private:
    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(folder + L"\\" + name);
                else
                    DeleteFileW((folder + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring FPath;
};

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() * 2 + 1, L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

std::string Utf8(const std::wstring& text) {
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                     utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

// krv-host.exe of `folder` as the person starts it, its standard error kept in a file; ended when the
// test is done with it.
class TKrvHost {
public:
    TKrvHost(const std::wstring& folder, const std::string& arguments, const TFolder& scratch)
        : FErrPath(scratch.Path() + L"\\krv-host-" + std::to_wstring(++Runs) + L".err") {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW(FErrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = err;
        std::wstring command = L"\"" + folder + L"\\krv-host.exe\" " + Wide(arguments);
        FStarted = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                                  &FProcess) != 0;
        CloseHandle(err);
        EXPECT_TRUE(FStarted) << Utf8(command) << ": " << GetLastError();
    }
    ~TKrvHost() {
        if (!FStarted) return;
        if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(FProcess.hProcess, 99);
        WaitForSingleObject(FProcess.hProcess, 5000);
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
    }

    std::string Err() const {
        std::ifstream in(FErrPath.c_str(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool Running() const { return FStarted && WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits up to `milliseconds` for `done`; says whether it came.
    bool WaitFor(const std::function<bool()>& done, int milliseconds) const {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (done()) return true;
            Sleep(20);
        }
        return done();
    }
    bool WaitEnd(int milliseconds) const {
        return WaitFor([&] { return !Running(); }, milliseconds);
    }
    DWORD Exit() const {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(FProcess.hProcess, &code);
        return code;
    }
    // Its top-level window of `windowClass` ("KrvHostWindow", or "#32770" for a box), or null.
    HWND Window(const wchar_t* windowClass) const {
        struct TSearch {
            DWORD Process;
            const wchar_t* Class;
            HWND Found;
        } search{FProcess.dwProcessId, windowClass, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) __attribute__((stdcall))->BOOL {
                auto* s = reinterpret_cast<TSearch*>(data);
                DWORD process = 0;
                wchar_t name[64] = {};
                GetWindowThreadProcessId(window, &process);
                GetClassNameW(window, name, 64);
                if (process != s->Process || std::wstring(name) != s->Class || !IsWindowVisible(window)) return TRUE;
                s->Found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

private:
    static inline int Runs = 0;
    std::wstring FErrPath;
    PROCESS_INFORMATION FProcess{};
    bool FStarted = false;
};

// The texts of a system message box: its caption, then its static texts.
std::vector<std::string> BoxTexts(HWND box) {
    std::vector<std::string> texts;
    wchar_t text[2048] = {};
    GetWindowTextW(box, text, 2048);
    texts.push_back(Utf8(text));
    EnumChildWindows(
        box, [](HWND child, LPARAM data) __attribute__((stdcall))->BOOL {
            wchar_t name[32] = {}, value[2048] = {};
            GetClassNameW(child, name, 32);
            GetWindowTextW(child, value, 2048);
            if (std::wstring(name) == L"Static" && value[0])
                reinterpret_cast<std::vector<std::string>*>(data)->push_back(Utf8(value));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

const std::wstring Dist = Wide(KALVO_DIST);
constexpr UINT CloseModuleCommand = 102; // krv-host.exe's "Fechar módulo"

class KrvHostExe : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetEnvironmentVariableA("KRV_PASSWORD", "s3nha"); }
    TFolder Scratch;
};

// The tests' X server runs no window manager, and Wine waits 2 s for one at every top-level window it
// hides: krv-host.exe has Wine place its windows itself for these runs (as the prefix has it for this
// program).
class TWinePlacesWindows : public test::TRegistryValues {
public:
    TWinePlacesWindows()
        : TRegistryValues("Software\\Wine\\AppDefaults\\krv-host.exe\\X11 Driver", {{"Managed", "N"}}) {}
};

TEST_F(KrvHostExe, ClosedDuringACalcularTheProcessEndsWithinTwoSecondsAndFecharModuloClosesAtOnce) {
    const TWinePlacesWindows placement;
    test::TLoopbackServer silent(LoginThenSilence);
    const test::TRegistryValues web(test::GeneralKey, {{"WebServerActive", "1"}, {"URLBase", silent.Url()}});
    {
        // The window's close box (or Alt+F4) while the query waits on the server.
        const TKrvHost host(Dist, "--db KRV --calculate", Scratch);
        ASSERT_TRUE(host.WaitFor([&] { return silent.Requests() >= 2; }, 20000)) << host.Err();
        Sleep(300);
        PostMessageW(host.Window(L"KrvHostWindow"), WM_SYSCOMMAND, SC_CLOSE, 0);
        const auto closed = Clock::now();
        ASSERT_TRUE(host.WaitEnd(5000)) << "the process lives on: " << host.Err();
        EXPECT_LT(SecondsSince(closed), 2.0);
        EXPECT_EQ(host.Exit(), 0u);
        EXPECT_NE(host.Err().find("ResetLibOpen(1)"), std::string::npos) << host.Err();
    }
    {
        // "Fechar módulo" during the transfer: the screen closes at once, the host goes on; then its
        // window's close ends it.
        const int before = silent.Requests();
        const TKrvHost host(Dist, "--db KRV --calculate", Scratch);
        ASSERT_TRUE(host.WaitFor([&] { return silent.Requests() >= before + 2; }, 20000)) << host.Err();
        Sleep(300);
        const HWND window = host.Window(L"KrvHostWindow");
        PostMessageW(window, WM_COMMAND, CloseModuleCommand, 0);
        const auto closed = Clock::now();
        EXPECT_TRUE(host.WaitFor([&] { return host.Err().find("ResetLibOpen(1)") != std::string::npos; }, 5000))
            << host.Err();
        EXPECT_LT(SecondsSince(closed), 2.0);
        EXPECT_TRUE(host.Running());
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(host.WaitEnd(2000)) << host.Err();
    }
}

bool CopyFolder(const std::wstring& from, const std::wstring& to, const std::vector<std::wstring>& leaveOut) {
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        bool left = false;
        for (const std::wstring& out : leaveOut) left = left || out == to + L"\\" + name;
        if (left) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyFolder(from + L"\\" + name, to + L"\\" + name, leaveOut) && ok;
        else
            ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return ok;
}

TEST_F(KrvHostExe, QtPartsMissingBesideKalvoDllAreSaidInTheModulesBoxAndTheHostGoesOn) {
    const TWinePlacesWindows placement;
    struct TCase {
        const char* Name;
        const wchar_t* LeftOut; // inside the copy of dist/
        std::string Missing;
        const wchar_t* LookedIn;
    } cases[] = {
        {"no plugins folder", L"\\plugins", "falta a pasta \"plugins\" do Qt.", L"\\plugins"},
        {"no windows platform plugin", L"\\plugins\\platforms\\qwindows.dll", "falta o arquivo \"qwindows.dll\" do Qt",
         L"\\plugins\\platforms"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // dist/ copied where the ERP keeps it, but for the part left out.
        const std::wstring erp = Scratch.Path() + L"\\ERP " + std::to_wstring(&c - cases);
        ASSERT_TRUE(CopyFolder(Dist, erp, {erp + c.LeftOut}));
        const TKrvHost host(erp, "--db KRV", Scratch);
        HWND box = nullptr;
        ASSERT_TRUE(host.WaitFor([&] { return (box = host.Window(L"#32770")) != nullptr; }, 20000))
            << "no box; the host " << (host.Running() ? "runs" : "ended") << ": " << host.Err();
        const std::vector<std::string> texts = BoxTexts(box);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Erro");
        const std::string text = texts.back();
        EXPECT_EQ(text.rfind("O módulo não pode abrir: " + c.Missing, 0), 0u) << text;
        EXPECT_NE(text.find("Procurad"), std::string::npos) << text;
        EXPECT_NE(text.find(Utf8(erp + c.LookedIn) + "\r\n"), std::string::npos) << text;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // The host goes on with its window, no screen opened; then it closes as usual.
        Sleep(1000);
        ASSERT_TRUE(host.Running()) << host.Err();
        const HWND window = host.Window(L"KrvHostWindow");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(host.Err().find("SetLibOpen"), std::string::npos) << host.Err();
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(host.WaitEnd(5000));
        EXPECT_EQ(host.Exit(), 0u) << host.Err();
    }
}

} // namespace
} // namespace kalvo
