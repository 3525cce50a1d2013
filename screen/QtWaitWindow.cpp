/*
 * Puts a small notice on screen for as long as the returned object lives: the constructor shows
 * it, the destructor hides it. The factory and its windows share one state that points to the
 * window shown last, which is what Current() returns. Both factory calls build the same window,
 * and the cancel callback alone decides whether it gets a button. The window is painted before the
 * constructor returns, because the caller may then block the event loop.
 */
#include "screen/QtWaitWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kalvo {

struct TQtWaitWindowFactory::TState {
    // A QPointer turns null by itself when its widget is destroyed, so no dangling window can be
    // returned.
    QPointer<QWidget> Current;
};

namespace {

class TQtWaitWindow : public IWaitWindow {
public:
    TQtWaitWindow(std::shared_ptr<TQtWaitWindowFactory::TState> state, const std::string& title,
                  const std::string& text, std::function<void()> onCancel = {})
        : FState(std::move(state)) {
        // The widget has no Qt parent, so FWindow alone owns it. These flags and
        // WA_ShowWithoutActivating leave the keyboard focus where the user had it.
        FWindow = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                         Qt::WindowDoesNotAcceptFocus);
        FWindow->setObjectName(QStringLiteral("WaitWindow"));
        FWindow->setWindowTitle(QString::fromStdString(title));
        FWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        FWindow->setStyleSheet(QStringLiteral("QWidget#WaitWindow { background: rgb(255,255,0); }"));
        FWindow->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(FWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* panel = new QLabel(QString::fromStdString(text), FWindow.get());
        panel->setObjectName(QStringLiteral("WaitPanel"));
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setStyleSheet(QStringLiteral(
            "QLabel#WaitPanel { background: rgb(255,255,0); color: black; border: 2px outset rgb(255,255,160); "
            "font-family: Arial; font-size: 11pt; font-weight: bold; }"));
        layout->addWidget(panel);
        // Show passes no callback, and an empty std::function tests false, so its window has no
        // button.
        if (onCancel) {
            // The text keeps to the room left of the button. The window takes no focus, so the
            // button answers the mouse only (Esc does the rest).
            panel->setContentsMargins(0, 0, 70, 0);
            auto* cancel = new QPushButton(QStringLiteral("Cancelar"), panel);
            cancel->setObjectName(QStringLiteral("WaitCancel"));
            cancel->setFocusPolicy(Qt::NoFocus);
            // Worked out for the 300 x 40 window set below: left 230, top 9, ending 6 px short of
            // the right edge. The label's right margin of 70 is the button's 64 plus that gap, so
            // these numbers change together.
            cancel->setGeometry(300 - 6 - 64, (40 - 22) / 2, 64, 22);
            // The button is disabled before the callback runs, so a second click cannot call it
            // again. The click arrives only when the running work lets Qt process events.
            QObject::connect(cancel, &QPushButton::clicked, cancel, [onCancel = std::move(onCancel), cancel] {
                cancel->setEnabled(false);
                onCancel();
            });
        }
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen a height of 600 is assumed, which puts the window at y 500.
        const int screenHeight = screen ? screen->geometry().height() : 600;
        FWindow->setGeometry(10, screenHeight - 100, 300, 40);
        FWindow->show();
        FWindow->raise();
        FWindow->repaint();
        // One pass so the window is on screen before the caller blocks; no input slips in.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        FState->Current = FWindow.get();
    }
    ~TQtWaitWindow() override {
        FWindow->hide();
        // A newer window may have taken the entry in the meantime; an older one closing late must
        // not clear it.
        if (FState->Current == FWindow.get()) FState->Current = nullptr;
    }

private:
    std::shared_ptr<TQtWaitWindowFactory::TState> FState;
    std::unique_ptr<QWidget> FWindow;
};

} // namespace

TQtWaitWindowFactory::TQtWaitWindowFactory() : FState(std::make_shared<TState>()) {}

TQtWaitWindowFactory::~TQtWaitWindowFactory() = default;

std::unique_ptr<IWaitWindow> TQtWaitWindowFactory::Show(const std::string& title, const std::string& text) {
    return std::make_unique<TQtWaitWindow>(FState, title, text);
}

std::unique_ptr<IWaitWindow> TQtWaitWindowFactory::ShowCancellable(const std::string& title, const std::string& text,
                                                                   std::function<void()> onCancel) {
    return std::make_unique<TQtWaitWindow>(FState, title, text, std::move(onCancel));
}

QWidget* TQtWaitWindowFactory::Current() const { return FState->Current.data(); }

} // namespace kalvo
