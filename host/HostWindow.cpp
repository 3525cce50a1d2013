#include "host/HostWindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>
#include <cstdlib>
#include <vector>

#include "host/HostQuit.h"
#include "host/QtPresence.h"
#include "platform/app/Exceptions.h"
#include "screen/QtNoise.h"
#include "screen/QtTranslations.h"

#if defined(KALVO_HAVE_XCB) && QT_VERSION >= QT_VERSION_CHECK(6, 2, 0)
#define KALVO_FOREIGN_XCB 1
#include <xcb/xcb.h>
#endif
#if defined(KALVO_FORGET_MOUSE_WINDOW)
#include <QtGui/private/qguiapplication_p.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#include "platform/app/FpuControl.h"
#include <commctrl.h>
#endif

namespace kalvo {

namespace {

// Keeps an embedded form at the size of its host window; a child of the form, so it goes with it.
class THostFit : public QObject {
public:
    explicit THostFit(QWidget& form) : QObject(&form), FForm(form) {}
    virtual void Fit() = 0;

protected:
    QWidget& FForm;
};

// A Qt host: the form is a plain child widget, following the parent's resize events.
class TWidgetHostFit final : public THostFit {
public:
    TWidgetHostFit(QWidget& form, QWidget& host) : THostFit(form), FHost(&host) { host.installEventFilter(this); }
    void Fit() override {
        if (FHost) FForm.setGeometry(FHost->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FHost && event->type() == QEvent::Resize) Fit();
        return false;
    }

private:
    QPointer<QWidget> FHost;
};

#if defined(KALVO_FOREIGN_XCB)
xcb_connection_t* XcbConnection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A foreign X11 window: Qt reports its size as 0x0, so the size comes from the X server, and its
// resizes arrive as ConfigureNotify once this connection asks for structure events on it.
class TXcbHostFit final : public THostFit, public QAbstractNativeEventFilter {
public:
    TXcbHostFit(QWidget& form, xcb_connection_t* connection, xcb_window_t host)
        : THostFit(form), FConnection(connection), FHost(host) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FHost, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
        qApp->installNativeEventFilter(this);
    }
    ~TXcbHostFit() override {
        if (qApp) qApp->removeNativeEventFilter(this);
    }
    void Fit() override {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, FHost), nullptr);
        if (!reply) return;
        FForm.setGeometry(0, 0, reply->width, reply->height);
        std::free(reply);
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
#else
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
#endif
    {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_CONFIGURE_NOTIFY: {
            auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (configure->window == FHost) FForm.setGeometry(0, 0, configure->width, configure->height);
            break;
        }
        case XCB_BUTTON_PRESS: {
            // Under a window manager the embedded window gets keys only once it holds the X focus.
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (press->event == static_cast<xcb_window_t>(FForm.winId())) {
                xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_PARENT, press->event, XCB_CURRENT_TIME);
                xcb_flush(FConnection);
            }
            break;
        }
        default: break;
        }
        return false;
    }

private:
    xcb_connection_t* FConnection;
    xcb_window_t FHost;
};

bool XcbWindowExists(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply) return false;
    std::free(reply);
    return true;
}
#endif

#if defined(_WIN32)
// A foreign Windows window: the form fills the parent's client rectangle and follows its WM_SIZE,
// which a subclass of the host's window procedure sees before the host does. A click into the form
// gives it the keyboard focus: a window of another toolkit inside the host's does not take it by
// itself (the host's own window keeps it, and Esc, Ctrl+F or typing would never reach the screen).
// The clicks come out of the host's message loop, which Qt's native event filters never see; a
// mouse hook of the thread sees them all.
class TWin32HostFit final : public THostFit {
public:
    TWin32HostFit(QWidget& form, HWND host) : THostFit(form), FHost(host) {
        SetWindowSubclass(FHost, &TWin32HostFit::HostProc, reinterpret_cast<UINT_PTR>(this),
                          reinterpret_cast<DWORD_PTR>(this));
        Fits().push_back(this);
        if (!MouseHook())
            MouseHook() = SetWindowsHookExW(WH_MOUSE, &TWin32HostFit::OnMouse, nullptr, GetCurrentThreadId());
    }
    ~TWin32HostFit() override {
        std::erase(Fits(), this);
        if (Fits().empty() && MouseHook()) {
            UnhookWindowsHookEx(MouseHook());
            MouseHook() = nullptr;
        }
        if (FHost) RemoveWindowSubclass(FHost, &TWin32HostFit::HostProc, reinterpret_cast<UINT_PTR>(this));
    }
    void Fit() override {
        RECT client{};
        if (FHost && GetClientRect(FHost, &client))
            FForm.setGeometry(0, 0, client.right - client.left, client.bottom - client.top);
    }

private:
    // The embedded forms of this thread and the one hook that serves them: the system calls the hook
    // with no data of ours.
    static std::vector<TWin32HostFit*>& Fits() {
        static std::vector<TWin32HostFit*> fits;
        return fits;
    }
    static HHOOK& MouseHook() {
        static HHOOK hook = nullptr;
        return hook;
    }

    static LRESULT CALLBACK OnMouse(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION &&
            (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)) {
            const HWND target = reinterpret_cast<const MOUSEHOOKSTRUCT*>(data)->hwnd;
            for (TWin32HostFit* fit : std::vector<TWin32HostFit*>(Fits())) { // a copy: focus changes run code
                const auto form = reinterpret_cast<HWND>(fit->FForm.internalWinId());
                if (!form || (target != form && !IsChild(form, target))) continue;
                const HWND focus = GetFocus();
                if (focus != form && !IsChild(form, focus)) SetFocus(form);
            }
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data) {
        auto* fit = reinterpret_cast<TWin32HostFit*>(data);
        // Driven by the host's message loop: the module's work runs masked, as at the exports.
        TFpuMask mask;
        try {
            if (message == WM_SIZE) fit->FForm.setGeometry(0, 0, LOWORD(lParam), HIWORD(lParam));
            // The host's window goes (its program closes or quits): the screen closes with it, as the
            // host's close message closes it, and reports its close; it would otherwise live on
            // without a window, its run going, and never tell the host.
            if (message == WM_DESTROY) fit->FForm.close();
        } catch (...) {}
        if (message == WM_NCDESTROY) {
            RemoveWindowSubclass(window, &TWin32HostFit::HostProc, id);
            fit->FHost = nullptr;
        }
        return DefSubclassProc(window, message, wParam, lParam);
    }

    HWND FHost;
};
#endif

void EmbedInForeignWindow(QWidget& form, std::uintptr_t parentWindow) {
    THostFit* fit = nullptr;
#if defined(KALVO_FOREIGN_XCB)
    xcb_connection_t* connection = XcbConnection();
    if (connection) {
        const auto host = static_cast<xcb_window_t>(parentWindow);
        if (!XcbWindowExists(connection, host)) throw Exception("A janela do programa hospedeiro não existe.");
        fit = new TXcbHostFit(form, connection, host);
    }
#elif defined(_WIN32)
    if (!IsWindow(reinterpret_cast<HWND>(parentWindow))) throw Exception("A janela do programa hospedeiro não existe.");
    fit = new TWin32HostFit(form, reinterpret_cast<HWND>(parentWindow));
#endif
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(parentWindow));
    if (!foreign) {
        delete fit;
        throw Exception("A janela do programa hospedeiro não pode receber o módulo.");
    }
    QObject::connect(&form, &QObject::destroyed, foreign, &QObject::deleteLater);
    form.setAttribute(Qt::WA_NativeWindow);
    form.winId();
    form.windowHandle()->setParent(foreign);
#if defined(KALVO_FORGET_MOUSE_WINDOW)
    // Qt 5 on Windows notes the window under the mouse and may keep that note on the screen's window,
    // or on the host's foreign one, after it is deleted: the next modal window (the preview of a screen
    // opened again after a click in this one) then read the deleted window and the host program
    // crashed. Each of the two clears the note as it goes.
    for (QWindow* window : {form.windowHandle(), foreign})
        QObject::connect(window, &QObject::destroyed, [](QObject* gone) {
            if (QGuiApplicationPrivate::currentMouseWindow == gone)
                QGuiApplicationPrivate::currentMouseWindow = nullptr;
            if (QGuiApplicationPrivate::currentMousePressWindow == gone)
                QGuiApplicationPrivate::currentMousePressWindow = nullptr;
        });
#endif
    if (fit)
        fit->Fit();
    else
        form.setGeometry(QRect(QPoint(0, 0), foreign->size()));
}

} // namespace

void EnsureGuiApplication() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A host that brought its own application still gets Qt's dialogs in the user's language.
        InstallQtTranslations();
        return;
    }
    if (QCoreApplication::instance()) throw Exception("O programa hospedeiro não tem interface gráfica Qt.");
#if defined(_WIN32)
    // Qt looks for its plugins (the windows platform, print support, styles) beside the program;
    // the ERP's folder is not ours, so the plugins folder beside Kalvo.dll comes first.
    const QString folder = QString::fromStdWString(ModuleFolderPath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.isEmpty()) QCoreApplication::addLibraryPath(folder + QStringLiteral("/plugins"));
    // Text through Qt's own FreeType engine, as on Linux (the screen hints it as fontconfig does there,
    // TFormPrincipal). Qt's GDI engine took hinted whole-pixel advances from the system (an "m" of the
    // screen's 11-pixel Arial 9 px, its bold 10 px) but, with smoothing, drew glyphs narrower than
    // those advances: under Wine a gap opened after every wide letter ("Gram peador", "Ilum inação") and
    // a bold face came out as thin as the regular one; without smoothing the capital I came out blank.
    // FreeType draws the glyphs it measures. It finds a face's file through the system's list of
    // installed fonts (the registry's Fonts key).
    static int argc = 3;
    static char name[] = "Kalvo";
    static char platformOption[] = "-platform";
    static char platform[] = "windows:fontengine=freetype";
    static char* argv[] = {name, platformOption, platform, nullptr};
#else
    static int argc = 1;
    static char name[] = "Kalvo";
    static char* argv[] = {name, nullptr};
#endif
    QuietQtNoise();
    // Made once and kept for the life of the process: the host's event loop drives it.
    auto* application = new QApplication(argc, argv);
    application->setQuitOnLastWindowClosed(false);
    WatchHostQuit();
    InstallQtTranslations();
}

void EmbedInHostWindow(QWidget& form, std::uintptr_t parentWindow) {
    if (parentWindow == 0) return;
    if (QWidget* host = QWidget::find(static_cast<WId>(parentWindow))) {
        form.setParent(host, Qt::Widget);
        // A child inherits its parent's palette; the screen keeps its own colours.
        form.setPalette(form.style()->standardPalette());
        (new TWidgetHostFit(form, *host))->Fit();
        return;
    }
    EmbedInForeignWindow(form, parentWindow);
}

void FitToHostWindow(QWidget& form) {
    for (QObject* child : form.children())
        if (auto* fit = dynamic_cast<THostFit*>(child)) {
            fit->Fit();
            return;
        }
}

} // namespace kalvo
