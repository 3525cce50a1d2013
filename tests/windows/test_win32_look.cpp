// The screen through Kalvo.dll under Wine, drawn as the Linux build draws it on the same database
// (screen.sh passes the Linux kalvo-stock-screen's picture after "Calcular"): the current row in the
// Linux build's highlight after "Calcular", after a band click and while the find bar has the focus;
// the total captions as bold as Linux's; the column titles bold; no gap inside a word.
#include "Win32HostFixture.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <chrono>
#include <commctrl.h>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/windows/RegistryValues.h"

namespace kalvo {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void SendMouse(const QPoint& global, DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = global.x() * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = global.y() * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

int Luminance(QRgb pixel) { return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000; }

// Pixels of `image` inside `area` that `ink` takes for text.
int Ink(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& ink) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && ink(image.pixel(x, y))) ++count;
    return count;
}

bool DarkText(QRgb pixel) { return Luminance(pixel) < 128; }
bool WhiteText(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) > 200; }

class Win32Look : public test::TWin32HostFixture {
protected:
    Win32Look() : TWin32HostFixture(test::KalvoDll(KALVO_DIST "\\Kalvo.dll"), 1100, 700) {}

    void SetUp() override {
        if (Environment("KALVO_SCREEN_URL").empty() || Environment("KALVO_LINUX_SCREEN").empty())
            GTEST_SKIP() << "run through tests/windows/screen.sh";
        TWin32HostFixture::SetUp();
    }
    void TearDown() override {
        TWin32HostFixture::TearDown();
        if (!FCaption.empty()) RegDeleteKeyA(HKEY_CURRENT_USER, ("KRV\\Config\\Grade\\" + FCaption).c_str());
    }

    QTableView* Grid() const { return Widget<QTableView>("Grade"); }

    void Click(QWidget* widget) {
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        SendMouse(global, 0);
        SendMouse(global, MOUSEEVENTF_LEFTDOWN);
        SendMouse(global, MOUSEEVENTF_LEFTUP);
    }
    bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (done()) return true;
            Pump(20);
        }
        return done();
    }

    // The colour the current row is drawn in, at the end of its Nome cell (past the text).
    QColor CurrentRowColour() const {
        QTableView* grid = Grid();
        const QModelIndex current = grid->currentIndex();
        if (!current.isValid()) return {};
        grid->scrollTo(current);
        const QImage drawn = grid->viewport()->grab().toImage();
        const int nome = 1;
        return drawn.pixelColor(grid->columnViewportPosition(nome) + grid->columnWidth(nome) - 3,
                                grid->visualRect(current).center().y());
    }

    std::string FCaption;
    test::TRegistryValues FWeb{test::GeneralKey,
                               {{"WebServerActive", "1"}, {"URLBase", Environment("KALVO_SCREEN_URL")}}};
};

// The Linux build's highlight: the colour of the one row of its picture's grid that is neither white
// nor the stripes' grey, seen at the left edge of the code column (the codes are right-aligned).
QColor LinuxHighlight(const QImage& linux) {
    for (int y = 75; y < linux.height() - 25; ++y) {
        const QColor seen = linux.pixelColor(3, y);
        if (seen != Qt::white && seen != QColor(239, 239, 239) && linux.pixelColor(3, y + 5) == seen) return seen;
    }
    return {};
}

TEST_F(Win32Look, TheCurrentRowCaptionsTitlesAndWordsAreDrawnAsOnLinux) {
    const QImage linux(QString::fromStdString(Environment("KALVO_LINUX_SCREEN")));
    ASSERT_FALSE(linux.isNull()) << Environment("KALVO_LINUX_SCREEN");
    const QColor highlight = LinuxHighlight(linux);
    ASSERT_TRUE(highlight.isValid()) << "no highlighted row in the Linux picture";

    FCaption = "Estoque Aspecto " + std::to_string(GetCurrentProcessId());
    CallProc(FCaption, "KRV", 7301, "SYSDBA", Environment("KRV_PASSWORD"));
    ASSERT_NE(ScreenWidget(), nullptr);
    SetForegroundWindow(HostWindow());
    Pump(100);
    auto* calcular = Widget<QPushButton>("AdvGlowButton1");
    Click(calcular);
    Pump(100);
    ASSERT_TRUE(PumpUntil([&] { return calcular->text() == QStringLiteral("Calcular") && Grid()->model()->rowCount(); },
                          60000));
    Pump(200);

    // The current row, in Linux's blue whoever has the focus: the button, a band box, the find bar.
    EXPECT_EQ(CurrentRowColour(), highlight) << "after Calcular, " << CurrentRowColour().name().toStdString();
    Click(Widget<QCheckBox>("e30000"));
    Pump(300);
    EXPECT_EQ(CurrentRowColour(), highlight) << "after a band click";
    Grid()->setFocus();
    test::PressKey('F', true);
    Pump(300);
    auto* find = ScreenWidget()->findChild<QLineEdit*>();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->hasFocus()) << "the find bar has not the focus";
    EXPECT_EQ(CurrentRowColour(), highlight) << "while the find bar has the focus";
    test::PressKey(VK_ESCAPE);
    Pump(200);

    // "Total Normal:" as bold as in the Linux picture (the screen's panel at the same place).
    auto* caption = ScreenWidget()->findChild<QLabel*>(QStringLiteral("Label8"));
    ASSERT_NE(caption, nullptr);
    const QImage panel = caption->parentWidget()->grab(caption->geometry()).toImage(); // the label has no background
    const int windowsCaption = Ink(panel, panel.rect(), DarkText);
    const int linuxCaption = Ink(linux, caption->geometry(), DarkText);
    EXPECT_NEAR(windowsCaption, linuxCaption, linuxCaption * 0.15) << "Linux " << linuxCaption;

    // The titles bold: their white text against the same texts in the regular weight.
    QHeaderView* titles = Grid()->horizontalHeader();
    const QImage header = titles->viewport()->grab().toImage();
    QImage regular(header.size(), QImage::Format_RGB32);
    regular.fill(QColor(86, 125, 176));
    {
        QPainter painter(&regular);
        QFont font = titles->font();
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (int column = 0; column < titles->count(); ++column)
            painter.drawText(
                QRect(titles->sectionViewportPosition(column), 0, titles->sectionSize(column), header.height()),
                Qt::AlignCenter, Grid()->model()->headerData(column, Qt::Horizontal).toString());
    }
    const int bold = Ink(header, header.rect(), WhiteText), plain = Ink(regular, regular.rect(), WhiteText);
    EXPECT_GT(bold, plain * 13 / 10) << "titles " << bold << ", the same regular " << plain;

    // "Grampeador" whole: no two blank columns between its letters (a column without a pixel of the
    // letters' ink or their smoothing), as in a cell of the grid.
    QAbstractItemModel* rows = Grid()->model();
    int row = 0;
    while (row < rows->rowCount() && !rows->index(row, 1).data().toString().startsWith(QStringLiteral("Grampeador ")))
        ++row;
    ASSERT_LT(row, rows->rowCount()) << "no Grampeador in the list";
    Grid()->scrollTo(rows->index(row, 1));
    Pump(100);
    const QRect cell = Grid()->visualRect(rows->index(row, 1));
    const QImage drawn = Grid()->viewport()->grab(cell).toImage();
    int first = -1;
    std::vector<bool> inked(static_cast<std::size_t>(drawn.width()));
    for (int x = 0; x < drawn.width(); ++x) {
        for (int y = 0; y < drawn.height() && !inked[static_cast<std::size_t>(x)]; ++y)
            inked[static_cast<std::size_t>(x)] = Luminance(drawn.pixel(x, y)) < 190 && y > 0 && y < drawn.height() - 1;
        if (inked[static_cast<std::size_t>(x)] && first < 0) first = x;
    }
    // The word's letters: from its first inked column to its last one within its advance.
    const int wordWidth = Grid()->fontMetrics().horizontalAdvance(QStringLiteral("Grampeador"));
    int last = first;
    for (int x = first; x >= 0 && x < first + wordWidth && x < drawn.width(); ++x)
        if (inked[static_cast<std::size_t>(x)]) last = x;
    ASSERT_GT(last, first + wordWidth / 2) << "the word is not drawn";
    int blankRun = 0, widest = 0;
    for (int x = first; x <= last; ++x) {
        blankRun = inked[static_cast<std::size_t>(x)] ? 0 : blankRun + 1;
        widest = std::max(widest, blankRun);
    }
    EXPECT_LE(widest, 1) << "a gap of " << widest << " px inside \"Grampeador\"";
    EXPECT_TRUE(BoxTexts().empty());
}

// The host's window closed while the copy of a long list runs: the host's loop gets the quit its
// window's end posts within 2 s of that end, the module having reported its close. (Wine waits up to
// 2 s for a window manager before it destroys a shown window, and the tests' X server has none: the
// time runs from the window's end.)
std::chrono::steady_clock::time_point HostWindowGoneAt;

LRESULT CALLBACK QuitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_DESTROY) {
        HostWindowGoneAt = std::chrono::steady_clock::now();
        PostQuitMessage(0);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

TEST_F(Win32Look, TheHostsWindowClosedDuringTheCopyEndsTheHostsLoopWithinTwoSeconds) {
    FCaption = "Estoque Copia " + std::to_string(GetCurrentProcessId());
    CallProc(FCaption, "KRV", 7401, "SYSDBA", Environment("KRV_PASSWORD"));
    ASSERT_NE(ScreenWidget(), nullptr);
    SetWindowSubclass(HostWindow(), QuitOnDestroy, 1, 0);
    auto* calcular = Widget<QPushButton>("AdvGlowButton1");
    // At the copy's first turn (the run's turns drive the timer), the window's close box.
    bool closed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closed || calcular->text() != QStringLiteral("Calculando...")) return;
        closed = true;
        PostMessageW(HostWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    watch.start(5);
    Click(calcular);
    // The host's own loop, as the ERP runs it, until its quit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool quit = false;
    while (!quit && std::chrono::steady_clock::now() < end) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            continue;
        }
        quit = message.message == WM_QUIT;
        if (quit) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - HostWindowGoneAt).count();
    watch.stop();
    ASSERT_TRUE(closed) << "the copy was never seen";
    ASSERT_TRUE(quit) << "the host's loop never got its quit";
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(Closed(), std::vector<std::int32_t>{7401});
}

} // namespace
} // namespace kalvo
