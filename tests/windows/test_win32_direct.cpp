// Direct mode under Wine against a Linux Firebird 3 server on 127.0.0.1 through the Windows Firebird
// client (tests/windows/direct.sh starts the server, builds the database and puts the client on the
// program's path): the client's cancel stops a statement running on the server, and Esc while the
// server works on the stock query of Kalvo.dll, loaded as the ERP loads it, leaves the screen as it
// was, the attachment usable and no statement of it running there.
//
// The database's PEDIDOS_MESTRE is a view over the procedure ESPERA, which counts to the sequence
// ESPERA_LIGADA times a million before its one row (about 20 million a second): zero makes the stock
// query quick, and the test sets how long the server works.
//
// Firebird 3 does not stop a statement while it fills a sort (a select with GROUP BY or ORDER BY, as
// the stock query is): the cancel takes effect once the sort is filled, and the engine then lets the
// fetch end normally. The screen's case therefore gives the server a few seconds of work; the
// client's case cancels a statement without a sort that would run for many minutes.
#include "Win32HostFixture.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/Cancellation.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"

namespace kalvo {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The server as a second attachment of the test sees it; every question in a transaction of its own,
// so the monitoring tables are read afresh.
class TServerView {
public:
    TServerView(const std::string& database, const std::string& password) {
        FDatabase.DatabaseName = database;
        FDatabase.Params.Add("user_name=SYSDBA");
        FDatabase.Params.Add("password=" + password);
        FDatabase.Open();
        FTransaction.SetDefaultDatabase(&FDatabase);
        FQuery.DBConnection = &FDatabase;
        FQuery.DBTransaction = &FTransaction;
    }
    // Statements of the other attachments that the engine is running now.
    int Running() {
        return Number("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1"
                      " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }
    // The other user attachments to the database (the module's).
    int OtherAttachments() {
        return Number("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"
                      " AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    }
    // ESPERA counts to `millions` million from now on.
    void SetWork(int millions) {
        Number("SELECT GEN_ID(ESPERA_LIGADA, " + std::to_string(millions) +
               " - GEN_ID(ESPERA_LIGADA, 0))"
               " FROM RDB$DATABASE");
    }

private:
    int Number(const std::string& sql) {
        FQuery.CommandText = sql;
        FQuery.Open();
        const int value = FQuery.Fields(0).AsInteger();
        FQuery.Close();
        FTransaction.Commit();
        return value;
    }
    TIBDatabase FDatabase;
    TIBTransaction FTransaction;
    TIBClientDataSet FQuery{"Monitor"};
};

// What the person sees of the screen.
struct TSeen {
    std::vector<QString> Codes;
    QString Totals[4];
    QString Caption;
    bool operator==(const TSeen&) const = default;
};

class Win32Direct : public test::TWin32HostFixture {
protected:
    Win32Direct() : TWin32HostFixture(test::KalvoDll(KALVO_DIST "\\Kalvo.dll"), 1100, 700) {}

    void SetUp() override {
        if (Environment("KALVO_DIRECT_GATE_DB").empty()) GTEST_SKIP() << "run through tests/windows/direct.sh";
        TWin32HostFixture::SetUp();
    }

    QString Caption() const { return Widget<QPushButton>("AdvGlowButton1")->text(); }
    QString Status() const { return Widget<QLabel>("StatusText")->text(); }
    TSeen Seen() const {
        TSeen seen;
        const QAbstractItemModel* rows = Widget<QTableView>("Grade")->model();
        for (int row = 0; row < rows->rowCount(); ++row) seen.Codes.push_back(rows->index(row, 0).data().toString());
        const char* totals[] = {"Label2", "Label3", "Label4", "Label9"};
        for (int i = 0; i < 4; ++i) seen.Totals[i] = Widget<QLabel>(totals[i])->text();
        seen.Caption = Caption();
        return seen;
    }

    // A left click in the middle of `widget`, through the system's input queue.
    static void Click(QWidget* widget) {
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        for (const DWORD flags : {DWORD{0}, DWORD{MOUSEEVENTF_LEFTDOWN}, DWORD{MOUSEEVENTF_LEFTUP}}) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = global.x() * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
            input.mi.dy = global.y() * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
            input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
            SendInput(1, &input, sizeof input);
        }
    }
    // "Calcular" clicked, with `during` called every few milliseconds of the run (the run's own loop
    // turns drive the timer); returns once the run has ended within the host's loop.
    void Calcular(const std::function<void()>& during = [] {}) {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, during);
        watch.start(5);
        Click(Widget<QPushButton>("AdvGlowButton1"));
        Pump(100);
        for (int waited = 0; waited < 120000 && Caption() != QStringLiteral("Calcular"); waited += 20) Pump(20);
        watch.stop();
        Pump(200);
    }
};

// The platform's cancel, as the module's query uses it: a statement that would count for many minutes
// ends at once when the flag is raised, and the attachment goes on.
TEST(Win32DirectClient, ARaisedCancelFlagStopsTheStatementOnTheServer) {
    const std::string database = Environment("KALVO_DIRECT_GATE_DB"), password = Environment("KRV_PASSWORD");
    if (database.empty()) GTEST_SKIP() << "run through tests/windows/direct.sh";
    TServerView server(database, password);
    TIBDatabase attachment;
    attachment.DatabaseName = database;
    attachment.Params.Add("user_name=SYSDBA");
    attachment.Params.Add("password=" + password);
    attachment.Open();
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&attachment);
    TIBClientDataSet query("Espera");
    query.DBConnection = &attachment;
    query.DBTransaction = &transaction;
    query.CommandText = "SELECT PRONTO FROM ESPERA";
    TCancelFlag flag;
    query.CancelFlag = &flag;

    server.SetWork(20000);
    bool seenRunning = false;
    Application().ProcessMessagesHook = [&] {
        if (!seenRunning && server.Running() > 0) {
            seenRunning = true;
            flag.Request();
        }
    };
    EXPECT_THROW(query.Open(), ECancelled);
    Application().ProcessMessagesHook = nullptr;
    server.SetWork(0);
    EXPECT_TRUE(seenRunning) << "the server was never seen running the statement";
    EXPECT_EQ(server.Running(), 0) << "the statement still runs on the server";

    flag.Reset();
    query.Open();
    EXPECT_EQ(query.Fields(0).AsInteger(), 1);
}

TEST_F(Win32Direct, EscWhileTheServerWorksOnTheQueryLeavesTheScreenAsItWas) {
    const std::string database = Environment("KALVO_DIRECT_GATE_DB"), password = Environment("KRV_PASSWORD");
    CallProc("Estoque Direto " + std::to_string(GetCurrentProcessId()), database, 8001, "SYSDBA", password);
    ASSERT_NE(ScreenWidget(), nullptr) << "the screen did not open";
    ASSERT_TRUE(BoxTexts().empty()) << BoxTexts().front();
    SetForegroundWindow(HostWindow());
    Calcular();
    const TSeen before = Seen();
    ASSERT_GT(before.Codes.size(), 10u);
    ASSERT_TRUE(BoxTexts().empty()) << BoxTexts().front();

    TServerView server(database, password);
    ASSERT_EQ(server.OtherAttachments(), 1) << "the module's attachment";
    server.SetWork(60);
    Widget<QTableView>("Grade")->setFocus();
    // Esc on the keyboard once the server is seen running the module's statement.
    bool seenRunning = false;
    Calcular([&] {
        if (seenRunning || server.Running() == 0) return;
        seenRunning = true;
        test::PressKey(VK_ESCAPE);
    });
    // Whatever happened, the next runs get the quick procedure again.
    server.SetWork(0);
    ASSERT_TRUE(seenRunning) << "the server was never seen running the query";
    EXPECT_EQ(server.Running(), 0) << "the statement still runs on the server";
    EXPECT_EQ(Status(), QStringLiteral("Cancelado"));
    EXPECT_TRUE(Seen() == before) << "the screen is not as it was before the run";
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();

    // The same attachment runs the next query whole.
    Calcular();
    EXPECT_EQ(Status(), QString());
    EXPECT_TRUE(Seen() == before);
    EXPECT_EQ(server.OtherAttachments(), 1);
    EXPECT_TRUE(BoxTexts().empty());
}

} // namespace
} // namespace kalvo
