// The stock screen as the ERP opens it: Kalvo.dll loaded by path into a plain Win32 host window and
// called with the register convention, under Wine, multi-tier against the Linux krv-appserver on
// 127.0.0.1 (tests/windows/screen.sh starts it and passes its address and the Linux build's sorted
// lists). The person's clicks and keys go through the system's input queue. A title click sorts the
// rows as the Linux build sorts them and the title shows the direction; a dragged title moves its
// column; the order and the sort come back after a close and a new start; the columns fit their
// titles and cells once and the user's widths stay; after "Calcular" the last row is current,
// highlighted and in view; Esc during the copy and "Cancelar" on the wait window leave the screen as
// it was before the run, with no box.
#include "Win32HostFixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/windows/RegistryValues.h"

namespace kalvo {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The codes of a kalvo-stock CSV's rows, in the file's order (the title line first, the totals after a
// blank line).
std::vector<QString> CsvCodes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<QString> codes;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && line != "\r" && !line.empty())
        codes.push_back(QString::fromStdString(line.substr(0, line.find(';'))));
    return codes;
}

// Where a long list is compared: its first and last thousand rows and every 97th row between.
std::vector<int> SampledRows(int count) {
    std::vector<int> rows;
    for (int row = 0; row < count; row = row < 1000 || row >= count - 1000 ? row + 1 : std::min(row + 97, count - 1000))
        rows.push_back(row);
    return rows;
}

// The mouse as the person moves it: absolute positions through the system's input queue.
void SendMouse(const QPoint& global, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = global.x() * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = global.y() * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

class Win32Screen : public test::TWin32HostFixture {
protected:
    Win32Screen() : TWin32HostFixture(test::KalvoDll(KALVO_DIST "\\Kalvo.dll"), 1100, 700) {}

    void SetUp() override {
        if (Environment("KALVO_SCREEN_URL").empty()) GTEST_SKIP() << "run through tests/windows/screen.sh";
        TWin32HostFixture::SetUp();
    }

    // The screen opened in multi-tier mode with a caption of this run only, so nothing an earlier run
    // left in the prefix's registry applies.
    void Open(const std::string& name, std::int32_t token) {
        FCaption = "Estoque " + name + " " + std::to_string(GetCurrentProcessId());
        CallProc(FCaption, "KRV", token, "SYSDBA", Environment("KRV_PASSWORD"));
        ASSERT_NE(ScreenWidget(), nullptr) << "the screen did not open";
        ASSERT_TRUE(BoxTexts().empty()) << BoxTexts().front();
        SetForegroundWindow(HostWindow());
        Pump(100);
    }
    void TearDown() override {
        TWin32HostFixture::TearDown();
        // The grid settings the screen stored under its caption.
        if (!FCaption.empty()) RegDeleteKeyA(HKEY_CURRENT_USER, ("KRV\\Config\\Grade\\" + FCaption).c_str());
    }

    QTableView* Grid() const { return Widget<QTableView>("Grade"); }
    QHeaderView* Titles() const { return Grid()->horizontalHeader(); }
    QAbstractItemModel* Rows() const { return Grid()->model(); }
    QString Caption() const { return Widget<QPushButton>("AdvGlowButton1")->text(); }
    int Column(const QString& title) const {
        for (int column = 0; column < Rows()->columnCount(); ++column)
            if (Rows()->headerData(column, Qt::Horizontal).toString() == title) return column;
        ADD_FAILURE() << title.toStdString();
        return 0;
    }
    // The codes of the grid's rows at SampledRows(), top to bottom (reading every cell of a long list
    // through the view takes long under Wine).
    std::vector<QString> Codes() const {
        std::vector<QString> codes;
        for (const int row : SampledRows(Rows()->rowCount())) codes.push_back(Rows()->index(row, 0).data().toString());
        return codes;
    }

    // Runs the host's loop until `done` or `milliseconds`; says which.
    bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (done()) return true;
            Pump(20);
        }
        return done();
    }
    // A left click at `local` of `widget` (its middle by default), into the input queue: the host's
    // loop delivers it.
    void Click(QWidget* widget, QPoint local = QPoint(-1, -1)) {
        if (local.x() < 0) local = widget->rect().center();
        const QPoint global = widget->mapToGlobal(local);
        SendMouse(global, 0);
        SendMouse(global, MOUSEEVENTF_LEFTDOWN);
        SendMouse(global, MOUSEEVENTF_LEFTUP);
    }
    QPoint TitleMiddle(int column) const {
        return {Titles()->sectionViewportPosition(column) + Titles()->sectionSize(column) / 2, Titles()->height() / 2};
    }
    void ClickTitle(const QString& title) {
        Click(Titles()->viewport(), TitleMiddle(Column(title)));
        Pump(300);
    }
    // "Calcular" clicked; the run ends within the host's loop.
    void Calcular() {
        Click(Widget<QPushButton>("AdvGlowButton1"));
        Pump(100); // the click runs the whole run inside the host's loop
        ASSERT_TRUE(PumpUntil([&] { return Caption() == QStringLiteral("Calcular") && Rows()->rowCount() > 0; }, 60000))
            << Caption().toStdString();
        Pump(200);
    }

    std::string FCaption;
    test::TRegistryValues FWeb{test::GeneralKey,
                               {{"WebServerActive", "1"}, {"URLBase", Environment("KALVO_SCREEN_URL")}}};
};

// The order of the Linux build's kalvo-stock --sort FIELD on the same database, at SampledRows().
std::vector<QString> LinuxOrder(const char* field) {
    const std::vector<QString> all =
        CsvCodes(Environment(field == std::string("Nome") ? "KALVO_SORTED_NOME" : "KALVO_SORTED_TOTAL"));
    std::vector<QString> sampled;
    for (const int row : SampledRows(static_cast<int>(all.size())))
        sampled.push_back(all[static_cast<std::size_t>(row)]);
    return sampled;
}

TEST_F(Win32Screen, TitleClicksSortDraggedTitlesMoveAndBothComeBackOnTheNextStart) {
    Open("Ordem", 7001);
    Calcular();
    const std::vector<QString> byNome = LinuxOrder("Nome"), byTotal = LinuxOrder("Total");
    const std::size_t rows = CsvCodes(Environment("KALVO_SORTED_NOME")).size();
    ASSERT_GT(rows, 50000u);
    ASSERT_EQ(static_cast<std::size_t>(Rows()->rowCount()), rows);
    EXPECT_FALSE(Titles()->isSortIndicatorShown()) << "an arrow before any sort";

    // The title as drawn before and after its click: the arrow is ink on it.
    const int nome = Column("Nome"), total = Column("Total");
    auto titleImage = [&](int column) {
        return Titles()->viewport()->grab(
            QRect(Titles()->sectionViewportPosition(column), 0, Titles()->sectionSize(column), Titles()->height()));
    };
    const QImage plainNome = titleImage(nome).toImage();
    ClickTitle("Nome");
    EXPECT_TRUE(Codes() == byNome) << "the title click's order is not the Linux build's";
    EXPECT_TRUE(Titles()->isSortIndicatorShown());
    EXPECT_EQ(Titles()->sortIndicatorSection(), nome);
    EXPECT_EQ(Titles()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_NE(titleImage(nome).toImage(), plainNome) << "no arrow drawn on the title";
    // The arrow as the Linux build draws it (the module's own title painting): light ink in a space
    // of its own at the title's right, at least 7 px wide and 4 high, its point up for ascending.
    auto arrowRows = [](const QImage& image) {
        std::vector<int> rows;
        for (int y = 1; y < image.height() - 1; ++y) {
            int inked = 0;
            for (int x = image.width() - 15; x < image.width() - 2; ++x)
                inked += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
            if (inked > 0) rows.push_back(inked);
        }
        return rows;
    };
    EXPECT_TRUE(arrowRows(plainNome).empty()) << "ink at the right of a title without a sort";
    const std::vector<int> arrow = arrowRows(titleImage(nome).toImage());
    ASSERT_GE(arrow.size(), 4u) << "no arrow at the title's right";
    EXPECT_GE(*std::max_element(arrow.begin(), arrow.end()), 7);
    EXPECT_LT(arrow.front(), arrow.back()) << "an ascending sort's arrow points up";

    ClickTitle("Total");
    EXPECT_TRUE(Codes() == byTotal) << "largest first, as the Linux build";
    EXPECT_EQ(Titles()->sortIndicatorSection(), total);
    EXPECT_EQ(Titles()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(titleImage(nome).toImage(), plainNome) << "the arrow stayed on the old title";

    // Total's title dragged to the left edge: the column moves there, and nothing is sorted anew. The
    // press lands where the title was just clicked, so it waits out the double-click time first, as a
    // person does: sooner, the system makes the two presses a double click and no drag begins.
    const QPoint from = Titles()->viewport()->mapToGlobal(TitleMiddle(total));
    Pump(static_cast<int>(GetDoubleClickTime()) + 100);
    const QPoint to = Titles()->viewport()->mapToGlobal(QPoint(3, Titles()->height() / 2));
    SendMouse(from, 0);
    SendMouse(from, MOUSEEVENTF_LEFTDOWN);
    Pump(50);
    for (int step = 1; step <= 10; ++step) {
        SendMouse(from + (to - from) * step / 10, 0);
        Pump(30);
    }
    SendMouse(to, MOUSEEVENTF_LEFTUP);
    Pump(300);
    EXPECT_EQ(Titles()->visualIndex(total), 0) << "the dragged title did not move its column";
    EXPECT_TRUE(Codes() == byTotal);

    // Closed and started again: the order, the sort and its arrow come back, and a run keeps them.
    CloseScreen();
    ASSERT_EQ(Closed(), (std::vector<std::int32_t>{7001}));
    Open("Ordem", 7002);
    EXPECT_EQ(Titles()->visualIndex(total), 0);
    EXPECT_EQ(Titles()->visualIndex(Column("Codigo")), 1);
    EXPECT_TRUE(Titles()->isSortIndicatorShown());
    EXPECT_EQ(Titles()->sortIndicatorSection(), total);
    EXPECT_EQ(Titles()->sortIndicatorOrder(), Qt::DescendingOrder);
    Calcular();
    EXPECT_TRUE(Codes() == byTotal);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(Win32Screen, ColumnsFitOnceTheUsersWidthsStayAndTheLastRowIsCurrent) {
    Open("Larguras", 7101);
    const int cor = Column("Cor"), nome = Column("Nome");
    Titles()->resizeSection(cor, 77); // the user, before the first run
    Calcular();
    const int rows = Rows()->rowCount();
    const QFontMetrics cells(Grid()->font()), titles(Titles()->font());
    for (int column = 0; column < Rows()->columnCount(); ++column) {
        if (column == cor) continue;
        const QString title = Rows()->headerData(column, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        const int width = Titles()->sectionSize(column);
        EXPECT_GT(width, titles.horizontalAdvance(title));
        EXPECT_LE(width, 260);
        // The fit samples the first and last rows among others: none of them is cut.
        int widest = 0;
        for (int row = 0; row < rows; row = row == 299 ? rows - 300 : row + 1)
            widest = qMax(widest, cells.horizontalAdvance(Rows()->index(row, column).data().toString()));
        if (widest + 10 < 260) {
            EXPECT_GT(width, widest);
        }
    }
    EXPECT_EQ(Titles()->sectionSize(cor), 77);

    // The last row appended is current, highlighted and in view, as drawn.
    auto expectLastRowCurrent = [&] {
        const QModelIndex current = Grid()->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(current.row(), Rows()->rowCount() - 1);
        const QRect cell = Grid()->visualRect(current);
        ASSERT_TRUE(Grid()->viewport()->rect().contains(cell)) << cell.y();
        const QImage drawn = Grid()->viewport()->grab().toImage();
        const QColor seen =
            drawn.pixelColor(Grid()->columnViewportPosition(nome) + Grid()->columnWidth(nome) - 3, cell.center().y());
        const QPalette& palette = Grid()->palette();
        EXPECT_TRUE(seen == palette.color(QPalette::Active, QPalette::Highlight) ||
                    seen == palette.color(QPalette::Inactive, QPalette::Highlight))
            << seen.name().toStdString();
    };
    expectLastRowCurrent();

    // Resized after the fit: the next run keeps it and refits nothing.
    Titles()->resizeSection(nome, 61);
    const int tipo = Titles()->sectionSize(Column("Tipo"));
    Grid()->scrollToTop();
    Calcular();
    EXPECT_EQ(Titles()->sectionSize(nome), 61);
    EXPECT_EQ(Titles()->sectionSize(Column("Tipo")), tipo);
    EXPECT_EQ(Titles()->sectionSize(cor), 77);
    expectLastRowCurrent();
    EXPECT_TRUE(BoxTexts().empty());
}

// What the person sees of the screen, but for the status bar's text.
struct TSeen {
    int RowCount;
    std::vector<QString> Codes;
    QString Totals[4];
    bool Bands[3];
    QString Caption;
    int Progress;
    int SortColumn;
    bool operator==(const TSeen&) const = default;
};

class Win32ScreenCancel : public Win32Screen {
protected:
    TSeen Seen() const {
        TSeen seen{Rows()->rowCount(),
                   Codes(),
                   {},
                   {},
                   Caption(),
                   Widget<QProgressBar>("StatusProgress")->value(),
                   Titles()->isSortIndicatorShown() ? Titles()->sortIndicatorSection() : -1};
        const char* totals[] = {"Label2", "Label3", "Label4", "Label9"};
        for (int i = 0; i < 4; ++i) seen.Totals[i] = Widget<QLabel>(totals[i])->text();
        const char* bands[] = {"eNormal", "e30000", "e40000"};
        for (int i = 0; i < 3; ++i) seen.Bands[i] = Widget<QCheckBox>(bands[i])->isChecked();
        return seen;
    }
    QString Status() const { return Widget<QLabel>("StatusText")->text(); }
    // The wait window's "Cancelar", while one is shown.
    static QPushButton* WaitCancel() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                if (auto* button = window->findChild<QPushButton*>(QStringLiteral("WaitCancel"))) return button;
        return nullptr;
    }
    // "Calcular" clicked with `during` looked at every few milliseconds of the run (the run's own
    // loop turns drive the timer); the run ends within the host's loop.
    void CalcularWith(const std::function<void()>& during) {
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, during);
        watch.start(5);
        Click(Widget<QPushButton>("AdvGlowButton1"));
        Pump(100);
        PumpUntil([&] { return Caption() == QStringLiteral("Calcular"); }, 60000);
        watch.stop();
        Pump(300);
    }
    // A first run, then a view of it: the 30.000 band off and sorted by the factory price.
    void CalcularAndArrangeView() {
        Calcular();
        Click(Widget<QCheckBox>("e30000"));
        Pump(200);
        ASSERT_FALSE(Widget<QCheckBox>("e30000")->isChecked());
        ClickTitle("Fabrica");
        ASSERT_GT(Rows()->rowCount(), 100);
        Grid()->setFocus();
        Pump(100);
    }
};

TEST_F(Win32ScreenCancel, EscDuringTheCopyAndCancelarOnTheWaitWindowLeaveTheScreenAsItWas) {
    // The wait window shows while the server works on the statement.
    const test::TRegistryValues wait(test::GeneralKey, {{"WebServerShowWait", "1"}});
    Open("Cancelar", 7201);
    CalcularAndArrangeView();
    const TSeen before = Seen();

    // Esc on the keyboard at the first turn of the copy.
    int copyTurns = 0;
    CalcularWith([&] {
        if (Caption() == QStringLiteral("Calculando...") && copyTurns++ == 0) test::PressKey(VK_ESCAPE);
    });
    EXPECT_GT(copyTurns, 0) << "the copy was never seen";
    EXPECT_EQ(Status(), QStringLiteral("Cancelado"));
    EXPECT_TRUE(Seen() == before) << "the screen is not as it was before the run";
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();

    // "Cancelar" clicked on the wait window while the server runs the statement.
    bool clicked = false;
    CalcularWith([&] {
        if (clicked) return;
        if (QPushButton* cancel = WaitCancel()) {
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancelar"));
            Click(cancel);
            clicked = true;
        }
    });
    EXPECT_TRUE(clicked) << "no wait window was seen";
    EXPECT_EQ(WaitCancel(), nullptr) << "the wait window stayed";
    EXPECT_EQ(Status(), QStringLiteral("Cancelado"));
    EXPECT_TRUE(Seen() == before) << "the screen is not as it was before the run";
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();

    // The next run is a whole one again.
    Calcular();
    EXPECT_EQ(Status(), QString());
    EXPECT_GT(Rows()->rowCount(), before.RowCount);
}

} // namespace
} // namespace kalvo
