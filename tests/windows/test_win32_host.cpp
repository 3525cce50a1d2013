// The module inside a plain Win32 host, under Wine: a native window and the host's own message loop,
// no Qt loop and no QApplication until the module makes one. The screen sits in the host's window and
// fills it, follows resizes and NewPosition, tells the host it opened and closed, leaves the host's
// x87 control word as it was, opens again after closing, hides the columns the registry names, and
// says so when the Firebird client is missing.
#include <windows.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/EntryPoints.h"
#include "host/ModuleStartup.h"
#include "platform/registry/RegIniFile.h"
#include "screen/DBGrid.h"
#include "screen/UKalvo.h"

namespace {

std::vector<std::int32_t> Opened;
std::vector<std::int32_t> Closed;

struct TBox {
    std::string Text;
    QMessageBox::Icon Icon;
};
std::vector<TBox> Boxes;

// The person at the screen: every message box the module shows is noted and answered with its first
// button. A thread timer, so it also runs inside the boxes' own loops.
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
    if (!qApp) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Boxes.push_back({box->text().toStdString(), box->icon()});
    const auto buttons = box->buttons();
    if (!buttons.isEmpty())
        buttons.first()->click();
    else
        box->reject();
}

} // namespace

// The host program's exports, called by the module with the token in EAX.
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void SetLibOpen(std::int32_t token) {
    Opened.push_back(token);
}
extern "C" __declspec(dllexport) __attribute__((regparm(1))) void ResetLibOpen(std::int32_t token) {
    Closed.push_back(token);
}

namespace kalvo {
namespace {

// A host string: reference count, length, code page 1252 bytes, zero; passed as its first character.
class THostText {
public:
    explicit THostText(const std::string& cp1252) : FBytes(8 + cp1252.size() + 1, '\0') {
        const std::int32_t count = -1, length = static_cast<std::int32_t>(cp1252.size());
        std::memcpy(FBytes.data(), &count, 4);
        std::memcpy(FBytes.data() + 4, &length, 4);
        std::memcpy(FBytes.data() + 8, cp1252.data(), cp1252.size());
    }
    const char* Text() const { return FBytes.size() > 9 ? FBytes.data() + 8 : nullptr; }

private:
    std::vector<char> FBytes;
};

std::uint16_t X87() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void SetX87(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// A Pascal host's x87 control word: invalid operation, zero divide and overflow unmasked.
constexpr std::uint16_t HostX87 = 0x1372;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        if (HWND area = GetWindow(window, GW_CHILD)) MoveWindow(area, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class Win32Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // This program holds the module's code itself instead of loading Kalvo.dll, so the plugins
        // folder the module adds from its own location is not beside it: name the one in dist/.
        QCoreApplication::addLibraryPath(QStringLiteral(KALVO_DIST_PLUGINS));
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = HostProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KalvoTestHost";
        RegisterClassW(&windowClass);
        WNDCLASSW areaClass{};
        areaClass.lpfnWndProc = DefWindowProcW;
        areaClass.hInstance = GetModuleHandleW(nullptr);
        areaClass.lpszClassName = L"KalvoTestArea";
        RegisterClassW(&areaClass);
    }

    void SetUp() override {
        Boxes.clear();
        FAnswering = SetTimer(nullptr, 0, 30, AnswerBoxes);
        Opened.clear();
        Closed.clear();
        FWindow = CreateWindowExW(0, L"KalvoTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 900, 600,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(FWindow, nullptr) << GetLastError();
        RECT client{};
        GetClientRect(FWindow, &client);
        FArea = CreateWindowExW(0, L"KalvoTestArea", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                                client.bottom, FWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(FWindow, SW_SHOW);
        Pump(100);
    }

    void TearDown() override {
        if (HWND screen = Screen()) PostMessageW(screen, WM_CLOSE, 0, 0);
        Pump(200);
        if (FWindow) DestroyWindow(FWindow);
        Pump(50);
        KillTimer(nullptr, FAnswering);
    }

    // The host's own loop, with the host's control word in force as in the ERP.
    static void Pump(int milliseconds) {
        const std::uint16_t saved = X87();
        SetX87(HostX87);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(5);
        } while (std::chrono::steady_clock::now() < end);
        SetX87(saved);
    }

    // CallProc through the export's entry, with the host's control word; the word seen afterwards.
    std::uint16_t Open(const std::string& caption, const std::string& database, std::int32_t token) {
        const THostText hostCaption(caption), hostDatabase(database), user("SYSDBA"), password("masterkey");
        const std::uint16_t saved = X87();
        SetX87(HostX87);
        KalvoCallProcEntry(hostCaption.Text(), reinterpret_cast<std::intptr_t>(FArea), token, 0, hostDatabase.Text(),
                           user.Text(), password.Text(), nullptr);
        const std::uint16_t after = X87();
        SetX87(saved);
        Pump(200);
        return after;
    }

    HWND Screen() const { return FArea ? GetWindow(FArea, GW_CHILD) : nullptr; }

    TFormPrincipal* ScreenForm() const {
        HWND screen = Screen();
        return screen ? qobject_cast<TFormPrincipal*>(QWidget::find(reinterpret_cast<WId>(screen))) : nullptr;
    }

    void ExpectScreenFillsArea() const {
        HWND screen = Screen();
        ASSERT_NE(screen, nullptr);
        RECT area{}, rect{};
        GetClientRect(FArea, &area);
        GetWindowRect(screen, &rect);
        POINT origin{rect.left, rect.top};
        ScreenToClient(FArea, &origin);
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
        EXPECT_EQ(rect.right - rect.left, area.right);
        EXPECT_EQ(rect.bottom - rect.top, area.bottom);
    }

    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : Boxes) texts.push_back(box.Text);
        return texts;
    }

    UINT_PTR FAnswering = 0;
    HWND FWindow = nullptr;
    HWND FArea = nullptr;
};

TEST_F(Win32Host, ScreenFillsTheHostWindowFollowsItAndClosesAndOpensAgain) {
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "a QApplication before the module made one";
    const std::uint16_t after = Open("Estoque de Produtos", "", 1001);
    EXPECT_EQ(after, HostX87) << "CallProc gives the host's control word back";
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    ASSERT_NE(ScreenForm(), nullptr);
    EXPECT_EQ(GetParent(Screen()), FArea);
    ExpectScreenFillsArea();
    EXPECT_EQ(Opened, std::vector<std::int32_t>{1001});
    // No database: start-up ends with the limited-start box and an unconnected screen.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{LimitedStartMessage});

    // The host's window grows; its loop carries the resize, and NewPosition is called as the ERP does.
    MoveWindow(FWindow, 0, 0, 1100, 760, TRUE);
    Pump(100);
    const std::uint16_t saved = X87();
    SetX87(HostX87);
    KalvoNewPositionEntry();
    const std::uint16_t afterNewPosition = X87();
    SetX87(saved);
    Pump(200);
    EXPECT_EQ(afterNewPosition, HostX87);
    ExpectScreenFillsArea();

    // Closed from outside by its window handle, as the ERP's close message reaches it.
    HWND first = Screen();
    PostMessageW(first, WM_CLOSE, 0, 0);
    Pump(300);
    EXPECT_EQ(Closed, std::vector<std::int32_t>{1001});
    EXPECT_FALSE(IsWindow(first) && IsWindowVisible(first));

    Open("Estoque de Produtos", "", 1002);
    ASSERT_NE(ScreenForm(), nullptr);
    EXPECT_NE(Screen(), first);
    ExpectScreenFillsArea();
    EXPECT_EQ(Opened, (std::vector<std::int32_t>{1001, 1002}));
}

TEST_F(Win32Host, MissingFirebirdClientIsSaidAndTheScreenStaysOpen) {
    Open("Estoque de Produtos", "C:\\Dados\\ESTOQUE.FDB", 2001);
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("fbclient.dll ou gds32.dll"), std::string::npos) << boxes[0];
    EXPECT_EQ(Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[1], LimitedStartMessage);
    EXPECT_EQ(Boxes[1].Icon, QMessageBox::Information);
    ASSERT_NE(ScreenForm(), nullptr);
    ExpectScreenFillsArea();
}

TEST_F(Win32Host, ColumnsSubkeyOfTheCaptionHidesItsColumns) {
    // A caption of this run only, so earlier runs in the same prefix leave nothing behind for it.
    const std::string caption = "Estoque Colunas " + std::to_string(GetCurrentProcessId());
    {
        TRegIniFile registry(ColumnsRegistryKey);
        registry.WriteBool(caption, "Fabricante", false);
        registry.WriteBool(caption, "Cor", false);
        registry.WriteBool(caption, "Estoque", true);
    }
    Open(caption, "", 3001);
    TFormPrincipal* form = ScreenForm();
    ASSERT_NE(form, nullptr);
    TDBGrid& grid = *form->Grade;
    int checked = 0;
    for (int column = 0; column < grid.ColumnCount(); ++column) {
        const std::string title = grid.ColumnTitle(column);
        const bool hidden = title == "Fabricante" || title == "Cor";
        EXPECT_EQ(grid.ColumnVisible(column), !hidden) << title;
        checked += hidden ? 1 : 0;
    }
    EXPECT_EQ(checked, 2);
    // The values sit in the real registry, where the ERP's own settings screen writes them.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("KRV\\Campos\\" + caption).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    char value[16] = {};
    DWORD size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Cor", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(value, "0");
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, ("KRV\\Campos\\" + caption).c_str());
}

} // namespace
} // namespace kalvo
