// The print preview of Kalvo.dll, loaded and called as the ERP does, under Wine, on a list "Calcular"
// brought through krv-appserver on 127.0.0.1 (preview.sh starts it and names it in KALVO_TEST_URL):
// find, zoom, save and open again, quick export, Ctrl+wheel and page navigation over a list of several
// pages, the print dialog cancelled, the page setup dialog turning the paper, Qt's own dialogs in
// Portuguese, and the grid's text drawn whole.
// The test reaches the screen only as a person or a test tool would: Qt's widgets by their names and
// texts, keys, clicks and the wheel through the system's input, the Windows dialogs through their
// windows, and what is drawn by its pixels.
//   KALVO_TEST_URL   the application server        KRV_PASSWORD   SYSDBA's password there
//   KALVO_TEST_WORK  a folder of the run (Windows path), for the files and pictures the checks leave
#include "Win32HostFixture.h"

#include <winspool.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/RegistryValues.h"

namespace kalvo {
namespace {

using test::PressKey;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

QString Work(const QString& name) { return QString::fromStdString(Env("KALVO_TEST_WORK")) + "\\" + name; }

// A window of this process: its handle, class and title, and its child controls' classes and texts.
struct TNativeWindow {
    HWND Handle = nullptr;
    std::string Class, Title;
    std::vector<std::string> Texts;
};

std::string Narrow(const wchar_t* text) { return QString::fromWCharArray(text).toStdString(); }

std::string ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 127);
    return Narrow(name);
}

std::string TitleOf(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 255);
    return Narrow(title);
}

BOOL CALLBACK FindDialog(HWND window, LPARAM out) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM out) {
    reinterpret_cast<TNativeWindow*>(out)->Texts.push_back(ClassOf(child) + ":" + TitleOf(child));
    return TRUE;
}

BOOL CALLBACK FindEdit(HWND child, LPARAM out) {
    if (ClassOf(child) != "Edit" || !IsWindowVisible(child) || !IsWindowEnabled(child)) return TRUE;
    *reinterpret_cast<HWND*>(out) = child;
    return FALSE;
}

// The whole screen as a 24-bit BMP, through GDI (safe from any thread).
void SaveScreen(const QString& path) {
    HDC screen = GetDC(nullptr);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u, size = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4d42;
    head.bfOffBits = sizeof head + sizeof info.bmiHeader;
    head.bfSize = head.bfOffBits + size;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(&head), sizeof head);
        file.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
        file.write(static_cast<const char*>(bits), size);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A Windows dialog (class #32770) of this process, once it is shown: found from a
// thread of its own while the test's thread sits in the dialog's loop, then handled by `act` there.
class TNativeDialogWatch {
public:
    TNativeDialogWatch(std::function<void(TNativeWindow&)> act) : FAct(std::move(act)) {
        FThread = std::thread([this] {
            for (int i = 0; i < 400 && !FStop; ++i) {
                Sleep(50);
                HWND found = nullptr;
                EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&found));
                if (!found) continue;
                Sleep(300); // let it finish setting up its controls
                FWindow.Handle = found;
                FWindow.Class = ClassOf(found);
                FWindow.Title = TitleOf(found);
                EnumChildWindows(found, CollectChild, reinterpret_cast<LPARAM>(&FWindow));
                FAct(FWindow);
                FSeen = true;
                return;
            }
        });
    }
    ~TNativeDialogWatch() {
        FStop = true;
        FThread.join();
    }
    bool Seen() const { return FSeen; }
    const TNativeWindow& Window() const { return FWindow; }
    std::string Describe() const {
        std::string out = FWindow.Title + " [" + FWindow.Class + "]";
        for (const auto& text : FWindow.Texts) out += " | " + text;
        return out;
    }

private:
    std::function<void(TNativeWindow&)> FAct;
    TNativeWindow FWindow;
    std::atomic<bool> FStop{false}, FSeen{false};
    std::thread FThread;
};

// The file name typed into a Windows file dialog and OK pressed.
void EnterFileName(TNativeWindow& dialog, const QString& file) {
    HWND edit = nullptr;
    EnumChildWindows(dialog.Handle, FindEdit, reinterpret_cast<LPARAM>(&edit));
    if (!edit) return;
    const std::wstring text = file.toStdWString();
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageW(dialog.Handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog.Handle, IDOK)));
}

void Cancel(TNativeWindow& dialog) {
    PostMessageW(dialog.Handle, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog.Handle, IDCANCEL)));
}

// A mouse click at a point of the screen, through the system's input.
void ClickAt(QPoint global) {
    SetCursorPos(global.x(), global.y());
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// A turn of the mouse wheel by `notches` over a point of the screen, Ctrl held or not, through the
// system's input.
void WheelAt(QPoint global, int notches, bool control) {
    SetCursorPos(global.x(), global.y());
    std::vector<INPUT> inputs;
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_CONTROL;
    if (control) inputs.push_back(key);
    INPUT wheel{};
    wheel.type = INPUT_MOUSE;
    wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
    wheel.mi.mouseData = static_cast<DWORD>(notches * WHEEL_DELTA);
    inputs.push_back(wheel);
    key.ki.dwFlags = KEYEVENTF_KEYUP;
    if (control) inputs.push_back(key);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void TypeText(const char* letters) {
    for (const char* c = letters; *c; ++c) PressKey(static_cast<WORD>(std::toupper(static_cast<unsigned char>(*c))));
}

// The preview's parts a person uses, found by what they show.
struct TPreviewParts {
    QDialog* Window = nullptr;
    QScrollArea* Scroll = nullptr;
    QWidget* View = nullptr;
    QComboBox* Zoom = nullptr;
    QLineEdit* FindText = nullptr;
    QLabel* FindStatus = nullptr;
    QLabel* PageTotal = nullptr;

    explicit TPreviewParts(QWidget& modal) {
        Window = qobject_cast<QDialog*>(&modal);
        Scroll = modal.findChild<QScrollArea*>();
        View = Scroll ? Scroll->widget() : nullptr;
        for (auto* combo : modal.findChildren<QComboBox*>()) Zoom = combo;
        FindText = modal.findChild<QLineEdit*>(QStringLiteral("findText"));
        if (FindText)
            for (auto* label : FindText->parentWidget()->findChildren<QLabel*>())
                if (label->text() != QStringLiteral("Localizar:")) FindStatus = label;
        for (auto* label : modal.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral(" de "))) PageTotal = label;
    }
    bool Whole() const { return Window && Scroll && View && Zoom && FindText && FindStatus && PageTotal; }

    QAction* Action(const QString& text) const {
        for (auto* action : Window->findChildren<QAction*>())
            if (action->text() == text) return action;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    void Trigger(const QString& text) const {
        if (QAction* action = Action(text)) action->trigger();
    }
    // The page as it is drawn in the window, mark included.
    QImage Page() const { return View->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void ChooseZoom(const QString& text) const {
        const int index = Zoom->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        Zoom->setCurrentIndex(index);
        Q_EMIT Zoom->activated(index);
    }
    void Focus() const {
        SetForegroundWindow(reinterpret_cast<HWND>(Window->winId()));
        Window->activateWindow();
    }
};

// The ERP's screen in a host window, Kalvo.dll loaded by path, in multi-tier mode against the run's
// application server: its settings go into the real registry for the test and out again after it.
class Win32Preview : public test::TWin32HostFixture {
protected:
    Win32Preview() : TWin32HostFixture(test::KalvoDll(KALVO_DIST_DLL), 1000, 700) {}

    void SetUp() override {
        ASSERT_FALSE(Env("KALVO_TEST_URL").empty()) << "run through preview.sh";
        TWin32HostFixture::SetUp();
    }
    void TearDown() override {
        TWin32HostFixture::TearDown();
        // The grid keeps the sort and widths under the caption: this run's own.
        RegDeleteKeyA(HKEY_CURRENT_USER, ("KRV\\Config\\Grade\\" + Caption()).c_str());
    }

    // A caption of this run only: the grid remembers its sort under the caption.
    static std::string Caption() { return "Estoque de Produtos " + std::to_string(GetCurrentProcessId()); }

    // The screen opened on a database of the server and "Calcular" run: at least `rows` products in the
    // grid (KRV holds two, MUITOS a list of several pages).
    QWidget* OpenAndCalculate(std::int32_t token, const char* database = "KRV", int rows = 2) {
        CallProc(Caption(), database, token, "SYSDBA", Env("KRV_PASSWORD"));
        QWidget* screen = ScreenWidget();
        if (!screen) return nullptr;
        auto* calculate = screen->findChild<QPushButton*>(QStringLiteral("AdvGlowButton1"));
        FGrid = screen->findChild<QTableView*>(QStringLiteral("Grade"));
        if (!calculate || !FGrid) return nullptr;
        calculate->click();
        for (int i = 0; i < 200 && FGrid->model()->rowCount() < rows; ++i) Pump(50);
        Pump(200);
        return FGrid->model()->rowCount() >= rows ? screen : nullptr;
    }

    QAction* ScreenAction(const char* name) const {
        return ScreenWidget() ? ScreenWidget()->findChild<QAction*>(QLatin1String(name)) : nullptr;
    }

    // Runs `steps` inside the modal loop that `open` starts, once its modal window is up.
    static void WhileModal(const std::function<void()>& open, const std::function<void(QWidget&)>& steps) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = nullptr;
            for (int i = 0; i < 200 && !(modal = QApplication::activeModalWidget()); ++i) Pump(25);
            ran = true;
            if (!modal) {
                ADD_FAILURE() << "no modal window opened";
                return;
            }
            Pump(300);
            steps(*modal);
        });
        open();
        EXPECT_TRUE(ran);
    }

    // The preview of the screen's list, opened by its "Imprimir..." as the user does; `steps` run inside
    // the preview's modal loop with its parts.
    void InPreview(const std::function<void(const TPreviewParts&)>& steps) {
        QAction* print = ScreenAction("Imprimir1");
        ASSERT_NE(print, nullptr);
        WhileModal([&] { print->trigger(); },
                   [&](QWidget& modal) {
                       const TPreviewParts preview(modal);
                       ASSERT_TRUE(preview.Whole());
                       steps(preview);
                   });
    }

    QTableView* FGrid = nullptr;
    const test::TRegistryValues FWeb{test::GeneralKey, {{"WebServerActive", "1"}, {"URLBase", Env("KALVO_TEST_URL")}}};
};

// Where two pictures of one size differ: the bounding box, empty when they are the same.
QRect Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return QRect(QPoint(0, 0), a.size());
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (ra[x] != rb[x]) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The ink of one grid cell as the screen shows it: the first column with ink, counted from the cell's
// left, and how many ink pixels that column holds (-1, 0 without ink). Ink stands out from the cell's
// own background (the current row's is the highlight, its text white).
std::pair<int, int> FirstInk(const QImage& screen, const QRect& cell) {
    const int background = qGray(screen.pixel(cell.right(), cell.top()));
    for (int x = cell.left(); x <= cell.right(); ++x) {
        int ink = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) ink += std::abs(qGray(screen.pixel(x, y)) - background) > 110;
        if (ink > 0) return {x - cell.left(), ink};
    }
    return {-1, 0};
}

TEST_F(Win32Preview, FindZoomSaveOpenAndQuickExportWorkInThePreview) {
    ASSERT_NE(OpenAndCalculate(7001), nullptr) << "the list did not come";
    {
        // The grid on the screen: "Iluminação Pública" and its maker "Irmãos Albuquerque" start with
        // the capital I's stem where "Luminária de Mesa" and "ACME" start with theirs.
        Pump(300);
        const QImage screen = QApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(Work("grid.png"));
        QAbstractItemModel* model = FGrid->model();
        for (const char* title : {"Nome", "Fabricante"}) {
            int column = -1;
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String(title)) column = c;
            ASSERT_GE(column, 0) << title;
            auto cell = [&](int row) {
                const QRect rect = FGrid->visualRect(model->index(row, column)).adjusted(1, 1, -1, -1);
                return QRect(FGrid->viewport()->mapToGlobal(rect.topLeft()), rect.size());
            };
            const auto withI = FirstInk(screen, cell(0)), other = FirstInk(screen, cell(1));
            SCOPED_TRACE(model->index(0, column).data().toString().toStdString());
            ASSERT_GE(other.first, 0);
            EXPECT_LE(std::abs(withI.first - other.first), 1)
                << "the text starts " << withI.first - other.first << " px further right: its first letter is blank";
            EXPECT_GE(withI.second, 6) << "no capital's stem in the first inked column";
        }
    }
    const QString saved = Work("lista.kvr");
    QImage firstPage;

    InPreview([&](const TPreviewParts& preview) {
        EXPECT_EQ(preview.Window->windowTitle(), QStringLiteral("Visualização de impressão"));
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" de 1 "));

        // 100 % is the paper's own size on a 96 dpi screen: 210 mm are 794 pixels.
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("100%"));
        const int at100 = preview.View->width();
        preview.Trigger(QStringLiteral("+"));
        Pump(100);
        const int at125 = preview.View->width();
        EXPECT_NEAR((at125 - at100) / 0.25, 794, 3);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("125%"));
        preview.Trigger(QStringLiteral("−"));
        Pump(100);
        EXPECT_EQ(preview.View->width(), at100);
        const QSize room = preview.Scroll->viewport()->size();
        preview.ChooseZoom(QStringLiteral("Largura da página"));
        Pump(100);
        EXPECT_LE(preview.View->width(), room.width());
        EXPECT_GE(preview.View->width(), room.width() - preview.Scroll->verticalScrollBar()->sizeHint().width() - 4);
        preview.ChooseZoom(QStringLiteral("Página inteira"));
        Pump(100);
        const QSize whole = preview.View->size(), wholeRoom = preview.Scroll->viewport()->size();
        EXPECT_LE(whole.height(), wholeRoom.height());
        EXPECT_LE(whole.width(), wholeRoom.width());
        EXPECT_GE(whole.height(), wholeRoom.height() - 4) << "the page does not fill the height";
        preview.ChooseZoom(QStringLiteral("100%"));
        Pump(100);
        EXPECT_EQ(preview.View->width(), at100);
        const QImage unmarked = preview.Page();
        // The page at 100 % for the spacing check (preview.sh), and as a picture to look at.
        EXPECT_TRUE(unmarked.convertToFormat(QImage::Format_Grayscale8).save(Work("page-100.pgm")));
        EXPECT_TRUE(unmarked.save(Work("page-100.png")));

        // Ctrl+F, a text typed and Enter: the first match marked; F3 the next, Shift+F3 back.
        preview.Focus();
        Pump(200);
        PressKey('F', true);
        Pump(200);
        ASSERT_TRUE(preview.FindText->isVisible()) << "Ctrl+F opened no find bar";
        EXPECT_TRUE(preview.FindText->hasFocus());
        TypeText("lumin");
        PressKey(VK_RETURN);
        Pump(300);
        EXPECT_EQ(preview.FindText->text(), QStringLiteral("lumin"));
        EXPECT_EQ(preview.FindStatus->text(), QStringLiteral("Página 1"));
        const QRect first = Difference(unmarked, preview.Page());
        PressKey(VK_F3);
        Pump(300);
        const QRect second = Difference(unmarked, preview.Page());
        PressKey(VK_F3, false, true);
        Pump(300);
        const QRect back = Difference(unmarked, preview.Page());
        ASSERT_FALSE(first.isEmpty()) << "no match marked";
        ASSERT_FALSE(second.isEmpty());
        // The two products' names, one line (about 4 mm, 15 px) apart, in the name column.
        EXPECT_NEAR(second.top() - first.top(), 15, 6);
        EXPECT_NEAR(second.left(), first.left(), 40);
        EXPECT_LT(first.height(), 30);
        EXPECT_EQ(back, first);
        // In view: the mark lies within the scrolled area's visible part.
        const QRect visible(preview.View->mapFrom(preview.Scroll->viewport(), QPoint(0, 0)),
                            preview.Scroll->viewport()->size());
        EXPECT_TRUE(visible.contains(back)) << "the match is out of view";

        PressKey('F', true);
        Pump(200);
        TypeText("xyz");
        PressKey(VK_RETURN);
        Pump(300);
        EXPECT_EQ(preview.FindStatus->text(), QStringLiteral("\"xyz\" n\u00e3o encontrado"));
        EXPECT_TRUE(Difference(unmarked, preview.Page()).isEmpty()) << "a mark without a match";
        // Esc in the find bar closes the bar alone; the preview stays.
        ASSERT_TRUE(preview.FindText->hasFocus());
        PressKey(VK_ESCAPE);
        Pump(300);
        EXPECT_FALSE(preview.FindText->isVisible()) << "Esc left the find bar open";
        ASSERT_TRUE(preview.Window->isVisible()) << "Esc in the find bar closed the preview";

        // The page at 390 % (15 pixels a millimetre, so that the small figures' points stand
        // apart from their digits) for the ink check (preview.sh), and as a picture to look at.
        preview.ChooseZoom(QStringLiteral("200%"));
        for (int i = 0; i < 3; ++i) preview.Trigger(QStringLiteral("+"));
        Pump(200);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("391%"));
        const QImage large = preview.Page();
        EXPECT_TRUE(large.convertToFormat(QImage::Format_Grayscale8).save(Work("page-preview.pgm")));
        EXPECT_TRUE(large.save(Work("page-preview.png")));
        preview.ChooseZoom(QStringLiteral("100%"));
        Pump(200);
        firstPage = preview.Page();
        EXPECT_TRUE(Difference(unmarked, firstPage).isEmpty());
        QApplication::primaryScreen()->grabWindow(0).save(Work("preview-screen.png"));

        // Save through the Windows file dialog, then the quick export into that folder.
        {
            TNativeDialogWatch dialog([&](TNativeWindow& w) { EnterFileName(w, saved); });
            preview.Trigger(QStringLiteral("Salvar..."));
            Pump(300);
            EXPECT_TRUE(dialog.Seen()) << "no file dialog";
            EXPECT_EQ(dialog.Window().Title, "Salvar relat\u00f3rio") << dialog.Describe();
        }
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << saved.toStdString();
        EXPECT_EQ(file.read(8), QByteArray("KALVORPT"));
        file.close();
        QFile::remove(Work("Estoque de Produtos.pdf"));
        preview.Trigger(QStringLiteral("PDF"));
        Pump(300);
        EXPECT_TRUE(QFile::exists(Work("Estoque de Produtos.pdf")));
        preview.Trigger(QStringLiteral("Fechar"));
    });

    // Another order (a click on the Código title), another page; the saved file gives the first again.
    ASSERT_FALSE(firstPage.isNull());
    QHeaderView* header = FGrid->horizontalHeader();
    int codigo = -1;
    QStringList titles;
    for (int c = 0; c < FGrid->model()->columnCount(); ++c) {
        titles << FGrid->model()->headerData(c, Qt::Horizontal).toString();
        if (titles.last().startsWith(QStringLiteral("C\u00f3d")) || titles.last().startsWith(QStringLiteral("Cod")))
            codigo = c;
    }
    ASSERT_GE(codigo, 0) << titles.join(',').toStdString();
    SetForegroundWindow(HostWindow());
    Pump(100);
    ClickAt(header->mapToGlobal(
        QPoint(header->sectionViewportPosition(codigo) + header->sectionSize(codigo) / 2, header->height() / 2)));
    Pump(400);
    EXPECT_EQ(FGrid->model()->index(0, codigo).data().toString(), QStringLiteral("100")) << "the click sorted nothing";

    InPreview([&](const TPreviewParts& preview) {
        EXPECT_FALSE(Difference(firstPage, preview.Page()).isEmpty()) << "the other order prints the same";
        {
            TNativeDialogWatch dialog([&](TNativeWindow& w) { EnterFileName(w, saved); });
            preview.Trigger(QStringLiteral("Abrir..."));
            Pump(300);
            EXPECT_TRUE(dialog.Seen()) << "no file dialog";
            EXPECT_EQ(dialog.Window().Title, "Abrir relat\u00f3rio") << dialog.Describe();
        }
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" de 1 "));
        const QImage opened = preview.Page();
        EXPECT_EQ(opened.size(), firstPage.size());
        EXPECT_TRUE(Difference(firstPage, opened).isEmpty())
            << "the opened page differs at " << Difference(firstPage, opened).x() << ","
            << Difference(firstPage, opened).y();
        preview.Trigger(QStringLiteral("Fechar"));
    });
}

// A list of several pages: Ctrl+wheel over the page zooms (a plain turn scrolls), and the toolbar's
// first/prior/next/last buttons and the page number box, clicked and typed into, show the pages.
TEST_F(Win32Preview, CtrlWheelZoomsAndTheButtonsAndPageBoxMoveOverAListOfSeveralPages) {
    ASSERT_NE(OpenAndCalculate(7301, "MUITOS", 140), nullptr) << "the list did not come";
    InPreview([&](const TPreviewParts& preview) {
        auto* pageBox = preview.Window->findChild<QSpinBox*>();
        ASSERT_NE(pageBox, nullptr);
        const int pages = pageBox->maximum();
        ASSERT_GE(pages, 3);
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" de %1 ").arg(pages));
        EXPECT_EQ(pageBox->value(), 1);
        preview.Focus();
        Pump(200);

        // Ctrl+wheel over the page: a notch is a zoom step, either way; without Ctrl it scrolls.
        QWidget* viewport = preview.Scroll->viewport();
        const QPoint over = viewport->mapToGlobal(viewport->rect().center());
        const int at100 = preview.View->width();
        WheelAt(over, 1, true);
        Pump(300);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("125%"));
        EXPECT_NEAR((preview.View->width() - at100) / 0.25, 794, 3);
        WheelAt(over, -2, true);
        Pump(300);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("80%"));
        WheelAt(over, 1, true);
        Pump(300);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("100%"));
        EXPECT_EQ(preview.View->width(), at100);
        const int scrolled = preview.Scroll->verticalScrollBar()->value();
        WheelAt(over, -1, false);
        Pump(300);
        EXPECT_EQ(preview.Zoom->currentText(), QStringLiteral("100%"));
        EXPECT_GT(preview.Scroll->verticalScrollBar()->value(), scrolled) << "a plain turn did not scroll";

        // The buttons, clicked where they are drawn.
        auto click = [&](const QString& text) {
            QAction* action = preview.Action(text);
            QWidget* button = nullptr;
            if (action)
                for (QWidget* w : action->associatedWidgets())
                    if (qobject_cast<QToolButton*>(w)) button = w;
            ASSERT_NE(button, nullptr) << text.toStdString();
            EXPECT_TRUE(button->isEnabled()) << text.toStdString();
            ClickAt(button->mapToGlobal(button->rect().center()));
            Pump(300);
        };
        const QImage first = preview.Page();
        click(QStringLiteral("Próxima página"));
        EXPECT_EQ(pageBox->value(), 2);
        const QImage second = preview.Page();
        EXPECT_FALSE(Difference(first, second).isEmpty()) << "page 2 shows page 1";
        click(QStringLiteral("Última página"));
        EXPECT_EQ(pageBox->value(), pages);
        const QImage last = preview.Page();
        EXPECT_FALSE(Difference(second, last).isEmpty());
        click(QStringLiteral("Página anterior"));
        EXPECT_EQ(pageBox->value(), pages - 1);
        click(QStringLiteral("Primeira página"));
        EXPECT_EQ(pageBox->value(), 1);
        EXPECT_TRUE(Difference(first, preview.Page()).isEmpty()) << "the first page again differs";
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" de %1 ").arg(pages));

        // The page number typed into its box and Enter.
        ClickAt(pageBox->mapToGlobal(pageBox->rect().center() - QPoint(pageBox->width() / 4, 0)));
        Pump(200);
        PressKey('A', true);
        TypeText("2");
        PressKey(VK_RETURN);
        Pump(300);
        EXPECT_EQ(pageBox->value(), 2);
        EXPECT_TRUE(Difference(second, preview.Page()).isEmpty()) << "the typed page is not page 2";
        EXPECT_TRUE(preview.Window->isVisible()) << "Enter in the page box closed the preview";
        QApplication::primaryScreen()->grabWindow(0).save(Work("preview-page2.png"));
        preview.Trigger(QStringLiteral("Fechar"));
    });
}

// Qt's own dialogs under pt_BR take their texts from the catalogue in translations/ beside Kalvo.dll:
// the screen's export dialog, drawn by Qt, names its columns and buttons in Portuguese.
TEST_F(Win32Preview, QtsOwnDialogsSpeakPortugueseFromTheCatalogueBesideKalvoDll) {
    ASSERT_NE(OpenAndCalculate(7201), nullptr) << "the list did not come";
    QApplication::primaryScreen()->grabWindow(0).save(Work("grid-screen.png"));
    QAction* exportList = ScreenAction("Exportar1");
    ASSERT_NE(exportList, nullptr);
    QStringList columns, tips;
    WhileModal([&] { exportList->trigger(); },
               [&](QWidget& modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(&modal);
                   ASSERT_NE(dialog, nullptr) << modal.metaObject()->className();
                   if (auto* tree = dialog->findChild<QTreeView*>())
                       for (int c = 0; c < tree->model()->columnCount(); ++c)
                           columns << tree->model()->headerData(c, Qt::Horizontal).toString();
                   for (auto* button : dialog->findChildren<QToolButton*>())
                       if (!button->toolTip().isEmpty()) tips << button->toolTip();
                   QApplication::primaryScreen()->grabWindow(0).save(Work("export-dialog.png"));
                   dialog->reject();
               });
    EXPECT_EQ(columns.mid(0, 2), (QStringList{"Nome", "Tamanho"})) << columns.join(',').toStdString();
    EXPECT_TRUE(tips.contains(QStringLiteral("Voltar"))) << tips.join(',').toStdString();
}

// Print jobs waiting in any printer of the system.
int QueuedPrintJobs(std::string& printers) {
    DWORD needed = 0, count = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed, &needed,
                       &count))
        return 0;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    int jobs = 0;
    for (DWORD i = 0; i < count; ++i) {
        printers += Narrow(info[i].pPrinterName) + " (" + std::to_string(info[i].cJobs) + ") ";
        jobs += static_cast<int>(info[i].cJobs);
    }
    return jobs;
}

// A PostScript printer of the prefix, printing to a file: the machine has no print system for Wine to
// find. Wine's PostScript driver reads the printer's description (PPD) from the file named here.
void EnsurePrinter() {
    std::string printers;
    QueuedPrintJobs(printers);
    if (!printers.empty()) return;
    const QString ppd = Work("kalvo-teste.ppd");
    QFile file(ppd);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                   "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"KALVO.PPD\"\n"
                   "*Manufacturer: \"Kalvo\"\n*Product: \"(Kalvo)\"\n*ModelName: \"Kalvo Teste\"\n"
                   "*ShortNickName: \"Kalvo Teste\"\n*NickName: \"Kalvo Teste\"\n*PSVersion: \"(3010.000) 0\"\n"
                   "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n*TTRasterizer: Type42\n"
                   "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
                   "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n*CloseUI: *PageSize\n"
                   "*DefaultImageableArea: A4\n*ImageableArea A4/A4: \"18 18 577 824\"\n"
                   "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n"
                   "*DefaultResolution: 300dpi\n*DefaultFont: Courier\n"
                   "*Font Courier: Standard \"(002.004S)\" Standard ROM\n"
                   "*Font Helvetica: Standard \"(001.006S)\" Standard ROM\n");
        file.close();
    }
    std::wstring name = L"Kalvo Teste", port = L"FILE:", driver = L"Kalvo PostScript", driverPath = L"wineps.drv",
                 dataFile = ppd.toStdWString(), processor = L"WinPrint", type = L"RAW";
    DRIVER_INFO_3W driverInfo{};
    driverInfo.cVersion = 3;
    driverInfo.pName = driver.data();
    driverInfo.pDriverPath = driverPath.data();
    driverInfo.pDataFile = dataFile.data();
    driverInfo.pConfigFile = driverPath.data();
    driverInfo.pDefaultDataType = type.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driverInfo),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY))
        std::printf("AddPrinterDriverEx: error %lu\n", GetLastError());
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!printer) {
        std::printf("AddPrinter: error %lu\n", GetLastError());
        return;
    }
    ClosePrinter(printer);
    SetDefaultPrinterW(name.c_str());
}

TEST_F(Win32Preview, ThePrintDialogCancelledPrintsNothingAndLeavesThePreviewWorking) {
    EnsurePrinter();
    ASSERT_NE(OpenAndCalculate(7101), nullptr) << "the list did not come";
    std::string printers;
    const int jobsBefore = QueuedPrintJobs(printers);
    InPreview([&](const TPreviewParts& preview) {
        const QImage before = preview.Page();
        {
            TNativeDialogWatch dialog([](TNativeWindow& w) {
                SaveScreen(Work("print-dialog.bmp"));
                Cancel(w);
            });
            preview.Trigger(QStringLiteral("Imprimir"));
            Pump(500);
            ASSERT_TRUE(dialog.Seen()) << "no print dialog";
            // Windows' own print dialog, in the system's language, for the one page there is.
            const auto& texts = dialog.Window().Texts;
            auto has = [&](const std::string& text) {
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            };
            EXPECT_EQ(dialog.Window().Title, "Imprimir") << dialog.Describe();
            EXPECT_TRUE(has("ComboBox:Kalvo Teste")) << dialog.Describe();
            EXPECT_TRUE(has("Button:Cancelar")) << dialog.Describe();
        }
        EXPECT_TRUE(preview.Window->isVisible()) << "the preview closed with the dialog";
        EXPECT_TRUE(Difference(before, preview.Page()).isEmpty());
        // Still answering: a find through the box and Enter.
        preview.Focus();
        Pump(200);
        PressKey('F', true);
        Pump(200);
        TypeText("mesa");
        PressKey(VK_RETURN);
        Pump(300);
        EXPECT_EQ(preview.FindStatus->text(), QStringLiteral("P\u00e1gina 1"));
        preview.Trigger(QStringLiteral("Fechar"));
    });
    std::string after;
    EXPECT_EQ(QueuedPrintJobs(after), jobsBefore) << after;
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().Text;
}

// The preview fits the screen it opens on and shows the outline button off (the list has none);
// "Configurar página" opens Windows' page setup dialog, and landscape chosen there prepares the list
// again on the turned paper, as the page drawn shows.
TEST_F(Win32Preview, ThePageSetupDialogTurnsTheListToLandscapeInAWindowThatFitsTheScreen) {
    EnsurePrinter();
    ASSERT_NE(OpenAndCalculate(7201), nullptr) << "the list did not come";
    InPreview([&](const TPreviewParts& preview) {
        const QRect room = QApplication::primaryScreen()->availableGeometry();
        const QRect frame = preview.Window->frameGeometry(), inside = preview.Window->geometry();
        // Its content on the screen, whole; a maximized window's borders lie just off the
        // screen's edges on Windows, as they do here (4 px).
        EXPECT_TRUE(room.contains(inside)) << inside.x() << "," << inside.y() << " " << inside.width() << "x"
                                           << inside.height() << " on " << room.width() << "x" << room.height();
        EXPECT_TRUE(room.adjusted(-8, -8, 8, 8).contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        QAction* outline = preview.Action(QStringLiteral("Estrutura"));
        ASSERT_NE(outline, nullptr);
        EXPECT_FALSE(outline->isEnabled());

        const QImage portrait = preview.Page();
        ASSERT_LT(portrait.width(), portrait.height());
        // Windows' page setup dialog: "Paisagem" (its landscape button, rad2) and OK.
        constexpr int LandscapeButton = 0x421;
        bool turned = false;
        {
            TNativeDialogWatch dialog([&](TNativeWindow& w) {
                SaveScreen(Work("page-setup-dialog.bmp"));
                if (HWND landscape = GetDlgItem(w.Handle, LandscapeButton)) {
                    SendMessageW(landscape, BM_CLICK, 0, 0);
                    turned = SendMessageW(landscape, BM_GETCHECK, 0, 0) == BST_CHECKED;
                }
                PostMessageW(w.Handle, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(w.Handle, IDOK)));
            });
            preview.Trigger(QStringLiteral("Configurar página"));
            Pump(500);
            ASSERT_TRUE(dialog.Seen()) << "no page setup dialog";
            EXPECT_TRUE(turned) << "no landscape button: " << dialog.Describe();
            const auto& texts = dialog.Window().Texts;
            EXPECT_NE(std::find(texts.begin(), texts.end(), "Button:&Paisagem"), texts.end()) << dialog.Describe();
        }
        Pump(300);
        const QImage landscape = preview.Page();
        EXPECT_GT(landscape.width(), landscape.height()) << "the paper did not turn";
        EXPECT_NEAR(static_cast<double>(landscape.width()) / landscape.height(), 297.0 / 210.0, 0.02);
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" de 1 "));
        EXPECT_TRUE(landscape.save(Work("page-landscape.png")));
        preview.Trigger(QStringLiteral("Fechar"));
    });
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().Text;
}

} // namespace
} // namespace kalvo
