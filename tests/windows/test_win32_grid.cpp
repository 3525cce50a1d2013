// The stock grid inside a plain Win32 host, under Wine: the widths the user gave the columns go to
// the real registry when the screen closes and come back when it opens again; Ctrl+F, typed through
// the system's keyboard input, opens "Localizar" and makes each match the current row, in view; Esc
// while the application server has not answered stops the run and leaves the screen as it was.
#include "Win32HostFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "screen/DBGrid.h"
#include "screen/FindBar.h"
#include "screen/GridSettings.h"
#include "screen/UKalvo.h"
#include "tests/windows/LoopbackServer.h"

namespace kalvo {
namespace {

using test::PressKey;

class Win32Grid : public test::TWin32HostFixture {
protected:
    Win32Grid() : TWin32HostFixture(test::LinkedModule(), 900, 500) {}

    // The ERP opens the screen in its area with no database: the limited start.
    TFormPrincipal* Open(const std::string& caption, std::int32_t token) {
        CallProc(caption, "", token);
        Pump(100);
        return ScreenForm();
    }
    TFormPrincipal* ScreenForm() const { return qobject_cast<TFormPrincipal*>(ScreenWidget()); }
};

std::string RegistryText(const std::string& key, const char* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "(no key)";
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    const LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) return "(no value)";
    return type == REG_SZ ? std::string(value) : "(not text)";
}

TEST_F(Win32Grid, ColumnWidthsGoToTheRegistryOnCloseAndComeBackOnTheNextOpen) {
    // A caption of this run only, so earlier runs in the same prefix leave nothing behind for it.
    const std::string caption = "Estoque Grade " + std::to_string(GetCurrentProcessId());
    const std::string key = std::string(GridSettingsKey) + "\\" + caption;
    TFormPrincipal* form = Open(caption, 4001);
    ASSERT_NE(form, nullptr);
    QHeaderView* header = form->Grade->horizontalHeader();
    const int nome = form->cd_Dados.FindFieldIndex("Nome");
    const int codigo = form->cd_Dados.FindFieldIndex("Codigo");
    const int designedNome = header->sectionSize(nome);
    header->resizeSection(nome, designedNome + 77);
    header->resizeSection(codigo, 41);
    CloseScreen();

    const std::string widths = RegistryText(key, "Larguras");
    EXPECT_NE(widths.find("Nome=" + std::to_string(designedNome + 77)), std::string::npos) << widths;
    EXPECT_NE(widths.find("Codigo=41"), std::string::npos) << widths;

    form = Open(caption, 4002);
    ASSERT_NE(form, nullptr);
    header = form->Grade->horizontalHeader();
    EXPECT_EQ(header->sectionSize(nome), designedNome + 77);
    EXPECT_EQ(header->sectionSize(codigo), 41);
    CloseScreen();

    // Another caption starts from the designed widths.
    form = Open(caption + " outra", 4003);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Grade->horizontalHeader()->sectionSize(nome), designedNome);
    CloseScreen();
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, (key + " outra").c_str());
}

TEST_F(Win32Grid, CtrlFFindsEachMatchAndMakesItTheCurrentRowInView) {
    TFormPrincipal* form = Open("Estoque Localizar " + std::to_string(GetCurrentProcessId()), 5001);
    ASSERT_NE(form, nullptr);
    // The rows a "Calcular" leaves, without a database: 300 products, two of them with "água" far
    // down the list, in its spellings.
    TClientDataSet& table = form->cd_Dados;
    auto add = [&](int code, const std::string& name, const std::string& maker) {
        table.Append();
        table.FieldByName("Codigo").SetAsInteger(code);
        table.FieldByName("Nome").SetAsString(name);
        table.FieldByName("Tipo").SetAsString("Diversos");
        table.FieldByName("Fabricante").SetAsString(maker);
        table.Post();
    };
    for (int code = 1000; code < 1300; ++code) {
        if (code == 1200) add(5, "Água sanitária", "Química Sul");
        if (code == 1250) add(17, "Balde", "ÁGUAS CLARAS");
        add(code, "Produto " + std::to_string(code), "Geral");
    }
    table.SetRecNo(1);
    Pump(100);
    const int rows = table.RecordCount();

    SetForegroundWindow(HostWindow());
    form->activateWindow();
    form->Grade->setFocus();
    Pump(200);
    PressKey('F', true);
    Pump(200);
    ASSERT_TRUE(form->FindBar().isVisible()) << "Ctrl+F opened no find bar";
    EXPECT_TRUE(form->FindBar().Edit()->hasFocus());
    for (const WORD key : {'A', 'G', 'U', 'A'}) PressKey(key);
    Pump(300);
    EXPECT_EQ(form->FindBar().Edit()->text(), QStringLiteral("agua"));

    auto current = [&] { return table.FieldByName("Codigo").AsInteger(); };
    auto inView = [&] {
        const QModelIndex index = form->Grade->currentIndex();
        return index.isValid() && form->Grade->viewport()->rect().intersects(form->Grade->visualRect(index));
    };
    EXPECT_EQ(current(), 5);
    EXPECT_TRUE(inView());
    PressKey(VK_F3);
    Pump(200);
    EXPECT_EQ(current(), 17);
    EXPECT_TRUE(inView());
    PressKey(VK_F3, false, true);
    Pump(200);
    EXPECT_EQ(current(), 5);
    EXPECT_TRUE(inView());

    for (const WORD key : {'X', 'Y', 'Z'}) PressKey(key);
    Pump(300);
    EXPECT_EQ(form->FindBar().Status()->text(), QStringLiteral("n\u00e3o encontrado"));
    EXPECT_EQ(current(), 5);
    PressKey(VK_ESCAPE);
    Pump(200);
    EXPECT_FALSE(form->FindBar().isVisible());
    EXPECT_EQ(table.RecordCount(), rows) << "the find changed the view";
    EXPECT_FALSE(table.Filtered());
}

TEST_F(Win32Grid, EscapeWhileTheServerIsSilentStopsTheRunAndLeavesTheScreenAsItWas) {
    TFormPrincipal* form = Open("Estoque Cancelar " + std::to_string(GetCurrentProcessId()), 6001);
    ASSERT_NE(form, nullptr);
    // An application server that takes every request and never answers: the run waits until the user
    // stops it.
    test::TLoopbackServer server([](const std::string&) { return std::string(); });
    form->AIBKRV.UseRegProps = false;
    TOvexMultiTierProps& props = form->AIBKRV.OvexMultiTierProps();
    props.Active = true;
    props.ShowWait = true;
    props.URL = server.Url();
    const QString totals[] = {form->Label2->text(), form->Label3->text(), form->Label4->text(), form->Label9->text()};
    const std::size_t boxes = Boxes().size();
    SetForegroundWindow(HostWindow());
    form->activateWindow();
    form->Grade->setFocus();
    Pump(200);

    // The user, once the request is out and the wait has gone on a little: Esc on the keyboard.
    std::atomic<bool> pressed{false};
    std::thread user([&] {
        for (int i = 0; i < 400 && server.Requests() == 0; ++i) Sleep(25);
        Sleep(500);
        PressKey(VK_ESCAPE);
        pressed = true;
    });
    form->AdvGlowButton1->click();
    user.join();
    Pump(200);

    EXPECT_TRUE(pressed);
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_TRUE(form->Figures().LastRunCancelled()) << "the run ended by itself";
    EXPECT_FALSE(form->Figures().Busy());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Cancelado"));
    EXPECT_EQ(form->AdvGlowButton1->text(), QStringLiteral("Calcular"));
    EXPECT_EQ(form->Status->ProgressPosition(), 0);
    EXPECT_EQ(form->Grade->model()->rowCount(), 0);
    EXPECT_EQ(form->Label2->text(), totals[0]);
    EXPECT_EQ(form->Label3->text(), totals[1]);
    EXPECT_EQ(form->Label4->text(), totals[2]);
    EXPECT_EQ(form->Label9->text(), totals[3]);
    EXPECT_EQ(Boxes().size(), boxes) << "a box for a cancelled run";
}

} // namespace
} // namespace kalvo
