/*
 * Hosts a module's screens inside a plain Qt window. The module gets the native handle of the
 * central widget and puts its screens there; the window finds them again as direct children with a
 * fixed object name, and keeps no list of its own. Size changes go to the module through an event
 * filter, and the module calls back through two exported C functions, which reach the window by a
 * file-wide pointer. RunScript drives an opened screen without a person and then quits the
 * application.
 */
#include "tools/krv-host/HostMainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "tools/krv-host/ScreenTotals.h"

namespace kalvo {

namespace {
// Set by the constructor and cleared by the destructor. The exported functions have no object to
// work on, so they come through here and do nothing while it is null.
THostMainWindow* TheWindow = nullptr;
}

THostMainWindow::THostMainWindow(const THostOptions& options, std::unique_ptr<TModuleLibrary> module)
    : FOptions(options), FModule(std::move(module)) {
    TheWindow = this;
    setWindowTitle(QStringLiteral("krv-host"));
    resize(1024, 700);

    FArea = new QWidget(this);
    FArea->setObjectName(QStringLiteral("ModuleArea"));
    setCentralWidget(FArea);
    FArea->installEventFilter(this);

    const QString category = FModule->Category();
    const QString description = FModule->Description();
    QMenu* menu = menuBar()->addMenu(category);
    menu->setToolTip(QStringLiteral("ícone %1").arg(FModule->CategoryIcon()));
    menu->setToolTipsVisible(true);
    QAction* open = menu->addAction(description, this, &THostMainWindow::OpenModule);
    open->setObjectName(QStringLiteral("OpenModule"));
    open->setToolTip(QStringLiteral("ícone %1").arg(FModule->SelectIcon()));
    QAction* close = menu->addAction(QStringLiteral("Fechar módulo"), this, &THostMainWindow::CloseModule);
    close->setObjectName(QStringLiteral("CloseModule"));

    // Has to exist before the first Log, which writes into it.
    FStatus = new QLabel(this);
    statusBar()->addWidget(FStatus, 1);
    Log(QStringLiteral("%1 › %2 (ícones %3, %4)")
            .arg(category, description)
            .arg(FModule->CategoryIcon())
            .arg(FModule->SelectIcon()));
}

// Without the explicit deletion the screens would go with the child widgets in the base class
// destructor, which runs after FModule has been destroyed.
THostMainWindow::~THostMainWindow() {
    // The screens' code lives in the module: they go before the library does.
    qDeleteAll(Screens());
    // Cleared after the screens are gone, so a callback during their deletion still finds the
    // window.
    if (TheWindow == this) TheWindow = nullptr;
}

THostMainWindow* THostMainWindow::Instance() { return TheWindow; }

// Goes to standard error, which leaves standard output to the totals RunScript prints.
void THostMainWindow::Log(const QString& line) {
    FStatus->setText(line);
    std::fprintf(stderr, "krv-host: %s\n", line.toLocal8Bit().constData());
}

void THostMainWindow::LibOpened(std::int32_t token) { Log(QStringLiteral("SetLibOpen(%1)").arg(token)); }

void THostMainWindow::LibClosed(std::int32_t token) { Log(QStringLiteral("ResetLibOpen(%1)").arg(token)); }

// Each call uses up a new token, so several screens can be open at once under different numbers; a
// call refused for want of a database uses none.
void THostMainWindow::OpenModule() {
    if (FOptions.Database.isEmpty()) {
        Log(QStringLiteral("sem banco de dados: use --db"));
        return;
    }
    // The ERP hands over a native window; for a Qt host that is one of its widgets.
    FModule->CallProc(FOptions.Caption, static_cast<std::uintptr_t>(FArea->winId()), FNextToken++, FOptions.Database,
                      FOptions.User, FOptions.Password);
}

QList<QWidget*> THostMainWindow::Screens() const {
    return FArea->findChildren<QWidget*>(QStringLiteral("TFormPrincipal"), Qt::FindDirectChildrenOnly);
}

// Qt appends new children at the end, so the last is the newest, unless another was raised since:
// raising moves a widget to the end too.
QWidget* THostMainWindow::LatestScreen() const {
    const auto screens = Screens();
    return screens.isEmpty() ? nullptr : screens.last();
}

void THostMainWindow::CloseModule() {
    QWidget* screen = LatestScreen();
    if (!screen) return;
    // From outside the module, by window handle, as the ERP's close message reaches it.
    if (QWidget* target = QWidget::find(screen->winId())) target->close();
}

// Loops over a list of its own, so a screen that leaves FArea while closing does not disturb the
// loop.
void THostMainWindow::closeEvent(QCloseEvent* event) {
    for (QWidget* screen : Screens())
        if (QWidget* target = QWidget::find(screen->winId())) target->close();
    QMainWindow::closeEvent(event);
}

// Only watches: the base class's answer is returned, so the resize still reaches the widget.
bool THostMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FArea && event->type() == QEvent::Resize) FModule->NewPosition();
    return QMainWindow::eventFilter(watched, event);
}

// Expects the screen to be open already. With Calculate a missing screen marks the script as
// failed; the totals are merely skipped without one.
void THostMainWindow::RunScript() {
    QWidget* screen = LatestScreen();
    if (FOptions.Calculate) {
        auto* button = screen ? screen->findChild<QPushButton*>(QStringLiteral("AdvGlowButton1")) : nullptr;
        if (!button) {
            Log(QStringLiteral("a tela do módulo não abriu"));
            FScriptFailed = true;
        } else {
            // The click returns once the copy has ended.
            button->click();
            auto* grid = screen->findChild<QTableView*>(QStringLiteral("Grade"));
            if (grid && grid->model()) Log(QStringLiteral("Calcular: %1 linhas").arg(grid->model()->rowCount()));
        }
    }
    if (FOptions.Totals && screen) {
        for (const QString& line : ScreenTotals(*screen)) std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    if (!FOptions.Screenshot.isEmpty()) {
        // Lets pending repaints happen, so the picture shows the state after the click.
        QApplication::processEvents();
        if (grab().save(FOptions.Screenshot)) {
            Log(QStringLiteral("imagem salva em %1").arg(FOptions.Screenshot));
        } else {
            Log(QStringLiteral("não foi possível salvar %1").arg(FOptions.Screenshot));
            FScriptFailed = true;
        }
    }
    // Nobody is at the screen: the run ends here.
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

} // namespace kalvo

// The host program's exports the module calls back (exported with -rdynamic).
extern "C" __attribute__((visibility("default"))) void SetLibOpen(std::int32_t token) {
    if (auto* window = kalvo::THostMainWindow::Instance()) window->LibOpened(token);
}

extern "C" __attribute__((visibility("default"))) void ResetLibOpen(std::int32_t token) {
    if (auto* window = kalvo::THostMainWindow::Instance()) window->LibClosed(token);
}
