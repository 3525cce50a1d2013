// The grid's find bar: Ctrl+F, matches by code, name, type or maker with accents and case aside,
// every match reached in the view's order (and back), the match current and in view, "não
// encontrado", Esc; the filter, the sort and the totals stay as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "screen/FindBar.h"
#include "screen/UKalvo.h"
#include "tests/screen/ScreenFixture.h"

namespace kalvo {
namespace {

// Three hundred plain products, and a few whose texts hold "água" in some spelling.
const std::string& FindDatabase() {
    static const std::string path = [] {
        std::vector<std::string> statements = {"INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-03-01 00:00:00')"};
        auto product = [&](int code, const std::string& name, const std::string& type, const std::string& maker) {
            statements.push_back("INSERT INTO PRODUTOS VALUES (" + std::to_string(code) + ", '" + name + "', '" + type +
                                 "', '" + maker + "', 'AZL', 2, 3)");
            statements.push_back("INSERT INTO PEDIDOS_PRODUTOS VALUES (" + std::to_string(code) + ", 1, 1, 1, 1)");
        };
        for (int code = 1000; code < 1300; ++code)
            product(code, "Produto " + std::to_string(code), "Diversos", "Geral");
        product(5, "Água sanitária", "Limpeza", "Química Sul");
        product(17, "Balde", "Limpeza", "ÁGUAS CLARAS");
        product(23, "Aguarrás", "Tintas", "Solventes");
        product(31, "Mangueira", "Jardim agua", "Verde");
        product(35000, "Agua da faixa 30.000", "Limpeza", "Química Sul");
        product(2000, "Torneira d''Água", "Hidráulica", "Metais");
        screentest::CreateStockDatabase(screentest::TempPath("find.fdb"), statements);
        return screentest::TempPath("find.fdb");
    }();
    return path;
}

class FindBar : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        TScreenFixture::SetUp();
        screentest::EnsureQtApplication();
        Form = new TFormPrincipal();
        Form->resize(813, 400);
        Form->show();
        QApplication::setActiveWindow(Form);
        QCoreApplication::processEvents();
        RecordDialogs();
        Form->Figures().FixedToday = screentest::SampleToday();
        Form->AIBKRV.DatabaseName = FindDatabase();
        Form->AIBKRV.Params.Clear();
        Form->AIBKRV.Params.Add("user_name=SYSDBA");
        Form->AIBKRV.Params.Add("password=");
        Form->AIBKRV.SetConnected(true);
        Form->e90DD->setChecked(false);
        QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
        // The user's view: the 30.000 band off, sorted by code.
        Form->e30000->setChecked(false);
        Form->Figures().SortByTitle("Codigo");
        Form->cd_Dados.SetRecNo(1);
        Form->Grade->setFocus();
    }
    void TearDown() override {
        delete Form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TScreenFixture::TearDown();
    }
    int CurrentCode() { return Form->cd_Dados.FieldByName("Codigo").AsInteger(); }
    QLineEdit* Edit() { return Form->FindBar().Edit(); }

    QPointer<TFormPrincipal> Form;
};

TEST_F(FindBar, FindReachesEveryMatchInOrderAndBack) {
    const std::string filter = Form->cd_Dados.Filter();
    const std::string index = Form->cd_Dados.IndexName();
    const QString total = Form->Label9->text();
    const int rows = Form->Grade->model()->rowCount();

    QTest::keyClick(Form->Grade, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Form->FindBar().isVisible());
    EXPECT_TRUE(Edit()->hasFocus());
    QTest::keyClicks(Edit(), "AGUA");
    // Name, maker, name, type, name: in the view's order, the 30.000 band's row left out.
    const std::vector<int> expected = {5, 17, 23, 31, 2000};
    std::vector<int> visited = {CurrentCode()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(Edit(), i % 2 ? Qt::Key_F3 : Qt::Key_Return);
        visited.push_back(CurrentCode());
    }
    EXPECT_EQ(visited, expected);
    // The last match lies far below: it was scrolled into view.
    const QModelIndex current = Form->Grade->currentIndex();
    EXPECT_EQ(current.row() + 1, Form->cd_Dados.RecNo());
    EXPECT_TRUE(Form->Grade->viewport()->rect().intersects(Form->Grade->visualRect(current)));
    // On past the end to the first again, and back with Shift+F3.
    QTest::keyClick(Edit(), Qt::Key_F3);
    EXPECT_EQ(CurrentCode(), 5);
    QTest::keyClick(Edit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(CurrentCode(), 2000);
    QTest::keyClick(Edit(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(CurrentCode(), 31);
    EXPECT_TRUE(Form->FindBar().Status()->text().isEmpty());

    // A code by its digits, then a text nothing holds: the current row stays.
    Edit()->clear();
    QTest::keyClicks(Edit(), "1150");
    EXPECT_EQ(CurrentCode(), 1150);
    QTest::keyClicks(Edit(), "x");
    EXPECT_EQ(Form->FindBar().Status()->text(), "não encontrado");
    EXPECT_EQ(CurrentCode(), 1150);

    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_FALSE(Form->FindBar().isVisible());
    EXPECT_TRUE(Form->Grade->hasFocus());
    // Nothing of the view changed.
    EXPECT_EQ(Form->cd_Dados.Filter(), filter);
    EXPECT_EQ(Form->cd_Dados.IndexName(), index);
    EXPECT_EQ(Form->Label9->text(), total);
    EXPECT_EQ(Form->Grade->model()->rowCount(), rows);
    EXPECT_TRUE(Dialogs->Shown.empty());
}

// Typing on narrows in place: the current row stays while it still matches.
TEST_F(FindBar, TypingKeepsTheCurrentMatchWhileItStillMatches) {
    QTest::keyClick(Form->Grade, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(Edit(), "a");
    EXPECT_EQ(CurrentCode(), 5);
    QTest::keyClicks(Edit(), "gua");
    EXPECT_EQ(CurrentCode(), 5);
    QTest::keyClicks(Edit(), "rr");
    EXPECT_EQ(CurrentCode(), 23);
}

} // namespace
} // namespace kalvo
