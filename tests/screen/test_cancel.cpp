// Cancelling "Calcular": Esc while Firebird works, Esc during the copy, and "Cancelar" on the wait
// window of the multi-tier path. A cancelled run leaves the screen as it was before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "data/OvexIBDatabase.h"
#include "screen/ErrorLog.h"
#include "screen/QtWaitWindow.h"
#include "screen/UKalvo.h"
#include "tests/screen/ScreenFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo {
namespace {

// Large enough that the stock query runs for a good part of a second.
const std::string& LargeDatabase() {
    static const std::string path = [] {
        TSampleOptions options;
        options.Products = 2000;
        options.Lines = 150000;
        options.File = screentest::TempPath("large.fdb");
        CreateSampleDatabase(options);
        return options.File;
    }();
    return path;
}

// What the screen shows: enough to tell "as before" from anything else.
struct TScreenState {
    std::vector<QString> Codes; // the grid's first column, in view order
    QString Totals[4];
    bool Bands[3];
    QString Caption;
    int Progress;
    std::string Filter;
    std::string Index;

    bool operator==(const TScreenState&) const = default;
};

class CancelRun : public screentest::TScreenFixture {
protected:
    void SetUp() override {
        TScreenFixture::SetUp();
        screentest::EnsureQtApplication();
        Form = new TFormPrincipal();
        Form->resize(813, 576);
        Form->show();
        QCoreApplication::processEvents();
        RecordDialogs();
        Form->Figures().FixedToday = screentest::SampleToday();
    }
    void TearDown() override {
        delete Form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(); };
        TScreenFixture::TearDown();
    }
    void Connect(const std::string& db) {
        Form->AIBKRV.SetConnected(false);
        Form->AIBKRV.DatabaseName = db;
        Form->AIBKRV.Params.Clear();
        Form->AIBKRV.Params.Add("user_name=SYSDBA");
        Form->AIBKRV.Params.Add("password=");
        Form->AIBKRV.SetConnected(true);
    }
    TScreenState State() const {
        TScreenState s{};
        QAbstractItemModel* model = Form->Grade->model();
        for (int r = 0; r < model->rowCount(); ++r) s.Codes.push_back(model->index(r, 0).data().toString());
        s.Totals[0] = Form->Label2->text();
        s.Totals[1] = Form->Label3->text();
        s.Totals[2] = Form->Label4->text();
        s.Totals[3] = Form->Label9->text();
        s.Bands[0] = Form->eNormal->isChecked();
        s.Bands[1] = Form->e30000->isChecked();
        s.Bands[2] = Form->e40000->isChecked();
        s.Caption = Form->AdvGlowButton1->text();
        s.Progress = Form->Status->ProgressPosition();
        s.Filter = Form->cd_Dados.Filter();
        s.Index = Form->cd_Dados.IndexName();
        return s;
    }
    // A first run, then a view of it: the 30000 band off and sorted by the price, descending.
    void CalculateAndArrangeView() {
        QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
        ASSERT_FALSE(Form->Figures().LastRunCancelled());
        Form->e30000->setChecked(false);
        Form->Figures().SortByTitle("Fabrica");
        ASSERT_GT(Form->Grade->model()->rowCount(), 2);
    }
    void PressEscape() {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Form->Grade;
        QTest::keyClick(target, Qt::Key_Escape);
    }
    bool ErrorLogWritten() const { return std::filesystem::exists(ErrorLogPath(Application().ExeName())); }

    QPointer<TFormPrincipal> Form;
};

// Esc while Firebird still computes the result (before the copy has begun), and Esc between two
// turns of the copy: either way the screen is back as it was, only "Cancelado" added.
TEST_F(CancelRun, EscapeLeavesTheScreenAsBeforeTheRun) {
    struct TCase {
        const char* Name;
        bool InCopy;
    };
    for (const TCase& c : {TCase{"while Firebird works", false}, TCase{"during the copy", true}}) {
        SCOPED_TRACE(c.Name);
        Connect(c.InCopy ? screentest::SampleDatabase() : LargeDatabase());
        Form->e90DD->setChecked(c.InCopy);
        // The copy's cancel needs a turn after every row; the large sample copies at the normal pace.
        Form->Figures().TurnInterval =
            c.InCopy ? std::chrono::steady_clock::duration::zero() : std::chrono::milliseconds(16);
        Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(); };
        CalculateAndArrangeView();
        const TScreenState before = State();

        bool copyStarted = false;
        int turns = 0;
        Application().ProcessMessagesHook = [&] {
            QCoreApplication::processEvents();
            if (Form->AdvGlowButton1->text() == "Calculando...") copyStarted = true;
            // The first turn of the wait on Firebird, or the second turn of the copy.
            if (++turns == (c.InCopy ? 2 : 1) && copyStarted == c.InCopy) PressEscape();
        };
        QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
        Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(); };

        EXPECT_TRUE(Form->Figures().LastRunCancelled());
        EXPECT_FALSE(Form->Figures().Busy());
        EXPECT_EQ(copyStarted, c.InCopy) << "Firebird's request was not stopped";
        EXPECT_TRUE(State() == before);
        EXPECT_EQ(Form->AdvGlowButton1->text(), "Calcular");
        EXPECT_EQ(Form->StatusText(), "Cancelado");
        EXPECT_TRUE(Dialogs->Shown.empty());
        EXPECT_FALSE(ErrorLogWritten());

        // The next run is a normal one again and clears the text.
        QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
        EXPECT_FALSE(Form->Figures().LastRunCancelled());
        EXPECT_EQ(Form->StatusText(), "");
        EXPECT_GT(Form->Grade->model()->rowCount(), 0);
    }
}

// Multi-tier: the application server takes its time; "Cancelar" on the wait window aborts the
// transfer at once and the screen stays as it was (here: empty, zero totals).
TEST_F(CancelRun, WaitWindowCancelAbortsTheTransfer) {
    testsupport::THttpTestServer server;
    std::atomic<bool> release{false};
    server.Handle("/ikrvwebserver.dll/sql", [&](const testsupport::TRecordedRequest&) {
        for (int i = 0; i < 200 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return testsupport::MakeAnswer(500, "too late");
    });
    Form->AIBKRV.UseRegProps = false;
    TOvexMultiTierProps& props = Form->AIBKRV.OvexMultiTierProps();
    props.Active = true;
    props.ShowWait = true;
    props.URL = server.BaseUrl();
    const TScreenState before = State();

    bool clicked = false;
    Application().ProcessMessagesHook = [&] {
        QCoreApplication::processEvents();
        if (clicked || server.RequestCount() == 0) return;
        auto* factory = dynamic_cast<TQtWaitWindowFactory*>(Application().WaitWindows());
        ASSERT_NE(factory, nullptr);
        ASSERT_NE(factory->Current(), nullptr);
        auto* cancel = factory->Current()->findChild<QPushButton*>("WaitCancel");
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancelar");
        clicked = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    };
    QTest::mouseClick(Form->AdvGlowButton1, Qt::LeftButton);
    Application().ProcessMessagesHook = [] { QCoreApplication::processEvents(); };
    release = true;

    EXPECT_TRUE(clicked);
    EXPECT_TRUE(Form->Figures().LastRunCancelled());
    EXPECT_TRUE(State() == before);
    EXPECT_EQ(Form->StatusText(), "Cancelado");
    EXPECT_TRUE(Dialogs->Shown.empty());
    EXPECT_FALSE(ErrorLogWritten());
    auto* factory = dynamic_cast<TQtWaitWindowFactory*>(Application().WaitWindows());
    EXPECT_EQ(factory->Current(), nullptr);
}

} // namespace
} // namespace kalvo
