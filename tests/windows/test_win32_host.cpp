// The module inside a plain Win32 host, under Wine: a native window and the host's own message loop,
// no Qt loop and no QApplication until the module makes one. The screen sits in the host's window and
// fills it, follows resizes and NewPosition, tells the host it opened and closed, leaves the host's
// x87 control word as it was, opens again after closing, hides the columns the registry names, and
// says so when the Firebird client is missing.
#include "Win32HostFixture.h"

#include <QApplication>
#include <cstdint>
#include <string>
#include <vector>

#include "host/ModuleStartup.h"
#include "platform/registry/RegIniFile.h"
#include "screen/DBGrid.h"
#include "screen/UKalvo.h"

namespace kalvo {
namespace {

class Win32Host : public test::TWin32HostFixture {
protected:
    Win32Host() : TWin32HostFixture(test::LinkedModule()) {}

    TFormPrincipal* ScreenForm() const { return qobject_cast<TFormPrincipal*>(ScreenWidget()); }
};

TEST_F(Win32Host, ScreenFillsTheHostWindowFollowsItAndClosesAndOpensAgain) {
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "a QApplication before the module made one";
    const std::uint16_t after = CallProc("Estoque de Produtos", "", 1001);
    EXPECT_EQ(after, test::HostX87) << "CallProc gives the host's control word back";
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    ASSERT_NE(ScreenForm(), nullptr);
    EXPECT_EQ(GetParent(Screen()), Area());
    ExpectScreenFillsArea();
    EXPECT_EQ(Opened(), std::vector<std::int32_t>{1001});
    // No database: start-up ends with the limited-start box and an unconnected screen.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{LimitedStartMessage});

    // The host's window grows; its loop carries the resize, and NewPosition is called as the ERP does.
    MoveWindow(HostWindow(), 0, 0, 1100, 760, TRUE);
    Pump(100);
    EXPECT_EQ(NewPosition(), test::HostX87);
    ExpectScreenFillsArea();

    // Closed from outside by its window handle, as the ERP's close message reaches it.
    HWND first = Screen();
    PostMessageW(first, WM_CLOSE, 0, 0);
    Pump(300);
    EXPECT_EQ(Closed(), std::vector<std::int32_t>{1001});
    EXPECT_FALSE(IsWindow(first) && IsWindowVisible(first));

    CallProc("Estoque de Produtos", "", 1002);
    ASSERT_NE(ScreenForm(), nullptr);
    EXPECT_NE(Screen(), first);
    ExpectScreenFillsArea();
    EXPECT_EQ(Opened(), (std::vector<std::int32_t>{1001, 1002}));
}

TEST_F(Win32Host, MissingFirebirdClientIsSaidAndTheScreenStaysOpen) {
    CallProc("Estoque de Produtos", "C:\\Dados\\ESTOQUE.FDB", 2001);
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find("fbclient.dll ou gds32.dll"), std::string::npos) << boxes[0];
    EXPECT_EQ(Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[1], LimitedStartMessage);
    EXPECT_EQ(Boxes()[1].Icon, QMessageBox::Information);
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
    CallProc(caption, "", 3001);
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
