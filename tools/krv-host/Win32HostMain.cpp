// krv-host.exe: the Windows host program, doing with Kalvo.dll what the ERP does. A native window and
// its own GetMessage/DispatchMessage loop, no Qt loop: the module's screen lives in a child window of
// it, every export is called with the Pascal register convention, SetLibOpen/ResetLibOpen are
// exported for the module to call back, resizes call NewPosition and "Fechar módulo" posts WM_CLOSE
// to the screen's window; so do Ctrl-C and the console's close, and the program then ends with 130 or 143.
//   krv-host.exe [--module PATH] --db NAME [--user U] [--caption C] [--calculate] [--totals]
//                [--screenshot FILE]          (the password comes from %KRV_PASSWORD%)
// The scripted steps (--calculate, --totals, --screenshot) stand in for the person at the screen: they
// reach the screen's widgets through the Qt the module runs in this process, as a test tool would.
#include <windows.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/ToolSignals.h"
#include "tools/krv-host/ScreenTotals.h"

// PascalCall(fn, regs[3], stackArgs, stackCount, misalign, out[5]): tests/host/regcall/PascalCaller.S.
extern "C" void PascalCall(void* fn, const std::uint32_t* regs, const std::uint32_t* stackArgs,
                           std::uint32_t stackCount, std::uint32_t misalign, std::uint32_t* out);

namespace {

struct THostOptions {
    std::string Module;
    std::string Database;
    std::string User = "SYSDBA";
    std::string Password;
    std::string Caption = "Estoque de Produtos";
    bool Calculate = false;
    bool Totals = false;
    std::string Screenshot;
};

// A host string: reference count, byte length, code page 1252 bytes, zero; handed over as the
// address of the first character, null for the empty text.
class THostString {
public:
    explicit THostString(const std::string& cp1252) : FBytes(8 + cp1252.size() + 1, '\0') {
        const std::int32_t count = -1, length = static_cast<std::int32_t>(cp1252.size());
        std::memcpy(FBytes.data(), &count, 4);
        std::memcpy(FBytes.data() + 4, &length, 4);
        std::memcpy(FBytes.data() + 8, cp1252.data(), cp1252.size());
    }
    std::uint32_t Address() const {
        return FBytes.size() > 9 ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(FBytes.data() + 8)) : 0;
    }

private:
    std::vector<char> FBytes;
};

enum : UINT_PTR { ScriptTimer = 1, ScreenshotTimer = 2, CloseTimer = 3 };
enum : UINT { OpenCommand = 101, CloseCommand = 102 };
// Ctrl-C or the console's close, from the thread the console's event arrives on.
constexpr UINT InterruptMessage = WM_APP + 1;

HMODULE Module = nullptr;
std::atomic<HWND> MainWindow{nullptr}; // also read by the console event's thread
HWND ModuleArea = nullptr;
THostOptions Options;
std::int32_t NextToken = 1;
bool Opened = false;
bool Interrupted = false;
int ExitCode = 0;

void Log(const std::string& line) {
    std::fprintf(stderr, "krv-host: %s\n", line.c_str());
    std::fflush(stderr);
}

void* Export(const char* name) { return reinterpret_cast<void*>(GetProcAddress(Module, name)); }

std::uint32_t Word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// A wide-string result: the module frees what the variable held and stores a new string.
std::wstring WideResult(const char* name) {
    BSTR variable = nullptr;
    const std::uint32_t regs[3] = {Word(&variable), 0, 0};
    std::uint32_t out[5] = {};
    PascalCall(Export(name), regs, nullptr, 0, 0, out);
    std::wstring text = variable ? std::wstring(variable, SysStringLen(variable)) : std::wstring();
    SysFreeString(variable);
    return text;
}

void NewPosition() {
    const std::uint32_t none[3] = {0, 0, 0};
    std::uint32_t out[5] = {};
    PascalCall(Export("NewPosition"), none, nullptr, 0, 0, out);
}

void OpenModule() {
    if (Options.Database.empty()) {
        Log("sem banco de dados: use --db");
        return;
    }
    const THostString caption(Options.Caption), database(Options.Database), user(Options.User),
        password(Options.Password);
    const std::uint32_t regs[3] = {caption.Address(), Word(ModuleArea), static_cast<std::uint32_t>(NextToken++)};
    const std::uint32_t stack[5] = {0, database.Address(), user.Address(), password.Address(), 0};
    std::uint32_t out[5] = {};
    PascalCall(Export("CallProc"), regs, stack, 5, 0, out);
    Opened = true;
}

// The module's screen: the newest native child of the area.
HWND ScreenWindow() { return ModuleArea ? GetWindow(ModuleArea, GW_CHILD) : nullptr; }

QWidget* ScreenWidget() {
    HWND window = ScreenWindow();
    return window && qApp ? QWidget::find(reinterpret_cast<WId>(window)) : nullptr;
}

void CloseModule() {
    if (HWND window = ScreenWindow()) PostMessageW(window, WM_CLOSE, 0, 0);
}

// --calculate and --totals, once the screen is open.
void RunScript() {
    QWidget* screen = ScreenWidget();
    if (!screen) {
        Log("a tela do módulo não abriu");
        ExitCode = 1;
        return;
    }
    if (Options.Calculate) {
        auto* button = screen->findChild<QPushButton*>(QStringLiteral("AdvGlowButton1"));
        if (!button) {
            Log("a tela do módulo não tem o botão Calcular");
            ExitCode = 1;
            return;
        }
        // The click returns once the copy has ended.
        button->click();
        auto* grid = screen->findChild<QTableView*>(QStringLiteral("Grade"));
        if (grid && grid->model()) Log("Calcular: " + std::to_string(grid->model()->rowCount()) + " linhas");
    }
    if (Options.Totals) {
        const QStringList totals = kalvo::ScreenTotals(*screen);
        if (totals.isEmpty()) ExitCode = 1;
        for (const QString& line : totals) std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
}

// The host window as the screen shows it, drawn by the host's own loop since the script ran.
void SaveScreenshot() {
    QImage image;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        image = screen->grabWindow(reinterpret_cast<WId>(MainWindow.load())).toImage();
    if (image.isNull())
        if (QWidget* widget = ScreenWidget()) image = widget->grab().toImage();
    if (!image.isNull() && image.save(QString::fromLocal8Bit(Options.Screenshot.c_str()), "PNG")) {
        Log("imagem salva em " + Options.Screenshot);
    } else {
        Log("não foi possível salvar " + Options.Screenshot);
        ExitCode = 1;
    }
}

// Without a person at the screen every message box is written to standard error and answered with
// its first button. A thread timer: it also runs inside the boxes' own loops.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
    if (!qApp) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Log("caixa \"" + box->windowTitle().toStdString() + "\": " + box->text().toStdString());
    const auto buttons = box->buttons();
    if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->reject();
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (ModuleArea) {
            MoveWindow(ModuleArea, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            if (Opened) NewPosition();
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == OpenCommand) OpenModule();
        if (LOWORD(wParam) == CloseCommand) CloseModule();
        return 0;
    case InterruptMessage:
        // As "Fechar módulo"; the loop ends when the module says the screen has closed (ResetLibOpen),
        // at once when none is open. The window goes with the process.
        Interrupted = true;
        if (ScreenWindow())
            CloseModule();
        else
            PostQuitMessage(ExitCode);
        return 0;
    case WM_TIMER:
        KillTimer(window, wParam);
        if (wParam == ScriptTimer) {
            RunScript();
            if (!Options.Screenshot.empty())
                SetTimer(window, ScreenshotTimer, 500, nullptr);
            else if (Options.Totals)
                SetTimer(window, CloseTimer, 100, nullptr);
        } else if (wParam == ScreenshotTimer) {
            SaveScreenshot();
            SetTimer(window, CloseTimer, 100, nullptr);
        } else if (wParam == CloseTimer) {
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY: PostQuitMessage(ExitCode); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK AreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        RECT rect;
        GetClientRect(window, &rect);
        FillRect(reinterpret_cast<HDC>(wParam), &rect, GetSysColorBrush(COLOR_APPWORKSPACE));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ParseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        bool ok = true;
        if (argument == "--module")
            ok = value(Options.Module);
        else if (argument == "--db")
            ok = value(Options.Database);
        else if (argument == "--user")
            ok = value(Options.User);
        else if (argument == "--caption")
            ok = value(Options.Caption);
        else if (argument == "--screenshot")
            ok = value(Options.Screenshot);
        else if (argument == "--calculate")
            Options.Calculate = true;
        else if (argument == "--totals")
            Options.Totals = true;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "uso: krv-host.exe [--module PATH] --db NOME [--user U] [--caption C] [--calculate] "
                                 "[--totals] [--screenshot ARQUIVO]\n");
            return false;
        }
    }
    if (const char* password = std::getenv("KRV_PASSWORD")) Options.Password = password;
    return true;
}

std::string DefaultModule() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    folder.erase(folder.find_last_of("\\/") + 1);
    return folder + "Kalvo.dll";
}

} // namespace

// The host program's exports the module calls back, with the token in EAX.
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void SetLibOpen(std::int32_t token) {
    Log("SetLibOpen(" + std::to_string(token) + ")");
}

extern "C" __declspec(dllexport) __attribute__((regparm(1))) void ResetLibOpen(std::int32_t token) {
    Log("ResetLibOpen(" + std::to_string(token) + ")");
    if (Interrupted) PostQuitMessage(ExitCode);
}

int main(int argc, char** argv) {
    // Ctrl-C and the console's close end the program as krv-host does on Linux: the screen closes
    // as "Fechar módulo" closes it, and the program ends with the signal's status.
    kalvo::TSignalWatch interrupt(
        [](int) {
            if (HWND window = MainWindow.load()) PostMessageW(window, InterruptMessage, 0, 0);
        },
        std::chrono::milliseconds(2000), "krv-host: interrompido");
    if (!ParseArguments(argc, argv)) return 2;
    if (Options.Module.empty()) Options.Module = DefaultModule();
    // The DLLs beside the module (Qt, curl) are found from its own folder.
    Module = LoadLibraryExA(Options.Module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!Module) {
        std::fprintf(stderr, "krv-host: %s: não foi possível carregar (erro %lu)\n", Options.Module.c_str(),
                     GetLastError());
        return 1;
    }
    for (const char* name : {"CallProc", "Description", "Category", "CategoryIcon", "SelectIcon", "NewPosition"})
        if (!Export(name)) {
            std::fprintf(stderr, "krv-host: %s: sem a função %s\n", Options.Module.c_str(), name);
            return 1;
        }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW mainClass{};
    mainClass.lpfnWndProc = MainProc;
    mainClass.hInstance = instance;
    mainClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    mainClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    mainClass.lpszClassName = L"KrvHostWindow";
    RegisterClassW(&mainClass);
    WNDCLASSW areaClass = mainClass;
    areaClass.lpfnWndProc = AreaProc;
    areaClass.lpszClassName = L"KrvModuleArea";
    RegisterClassW(&areaClass);

    const std::wstring category = WideResult("Category"), description = WideResult("Description");
    std::uint32_t out[5] = {};
    const std::uint32_t none[3] = {0, 0, 0};
    PascalCall(Export("CategoryIcon"), none, nullptr, 0, 0, out);
    const std::uint32_t categoryIcon = out[4];
    PascalCall(Export("SelectIcon"), none, nullptr, 0, 0, out);
    Log("ícones " + std::to_string(categoryIcon) + ", " + std::to_string(out[4]));

    HMENU menu = CreateMenu(), entries = CreatePopupMenu();
    AppendMenuW(entries, MF_STRING, OpenCommand, description.c_str());
    AppendMenuW(entries, MF_STRING, CloseCommand, L"Fechar m\u00f3dulo");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(entries), category.c_str());
    MainWindow = CreateWindowExW(0, L"KrvHostWindow", L"krv-host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 1024, 700, nullptr, menu, instance, nullptr);
    if (!MainWindow) {
        std::fprintf(stderr, "krv-host: a janela do programa não pôde ser criada (erro %lu)\n", GetLastError());
        return 1;
    }
    RECT client{};
    GetClientRect(MainWindow, &client);
    ModuleArea = CreateWindowExW(0, L"KrvModuleArea", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                                 client.bottom, MainWindow, nullptr, instance, nullptr);
    ShowWindow(MainWindow, SW_SHOW);
    UpdateWindow(MainWindow);

    const bool scripted = Options.Calculate || Options.Totals || !Options.Screenshot.empty();
    if (scripted) SetTimer(nullptr, 0, 50, AnswerBoxes);
    if (!Options.Database.empty()) {
        OpenModule();
        if (scripted) SetTimer(MainWindow, ScriptTimer, 200, nullptr);
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (kalvo::TSignalWatch::Received()) return kalvo::TSignalWatch::ExitStatus();
    return static_cast<int>(message.wParam);
}
