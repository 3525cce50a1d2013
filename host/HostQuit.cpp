#include "host/HostQuit.h"

#if defined(KALVO_HOST_QUIT_WATCH)
#include <windows.h>

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QtCore/private/qthread_p.h>
#include <string_view>
#include <vector>

#include "platform/app/Application.h"
#include "platform/app/FpuControl.h"
#include "screen/UKalvo.h"
#endif

namespace kalvo {

#if defined(KALVO_HOST_QUIT_WATCH)
namespace {

// The watch's state, all on the GUI thread.
int ModuleCalls = 0;
HHOOK MessageHook = nullptr;
UINT_PTR RelayTimer = 0;
WPARAM QuitCode = 0;
DWORD QuitSeenAt = 0;
bool ScreensAsked = false;
bool QuitGivenBack = false;
// A screen that will not close (its close handler failed) holds the quit no longer than this.
constexpr DWORD ScreensCloseWithin = 1500;

QThreadData* GuiThreadData() { return QThreadData::get2(QThread::currentThread()); }

// A loop turning now is one of the module's: a Qt event is being delivered (the module's handlers run
// inside one), a Qt loop runs (a box, the preview), the module turns the loop itself (a run), or the
// host called an export.
bool InModuleLoop() {
    const QThreadData* data = GuiThreadData();
    return ModuleCalls > 0 || data->loopLevel > 0 || data->scopeLevel > 0 || Application().Turning();
}

std::vector<QPointer<TFormPrincipal>> Screens() {
    std::vector<QPointer<TFormPrincipal>> screens;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* form = qobject_cast<TFormPrincipal*>(widget)) screens.emplace_back(form);
    return screens;
}

bool ScreensOpen() {
    for (const QPointer<TFormPrincipal>& form : Screens())
        if (form && form->isVisible()) return true;
    return false;
}

// The system's own dialogs the module opened (print, page setup, files) run loops of their own that
// no Qt close reaches: they are cancelled as their "Cancelar" would.
BOOL CALLBACK CancelModuleDialog(HWND window, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    const HWND owner = GetWindow(window, GW_OWNER);
    if (IsWindowVisible(window) && std::wstring_view(className) == L"#32770" && owner &&
        QWidget::find(reinterpret_cast<WId>(owner)))
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// Each screen asked once to close, as the host's close message asks: a run is cancelled and the boxes
// and the preview closed first (TFormPrincipal::closeEvent).
void CloseScreens() {
    for (const QPointer<TFormPrincipal>& form : Screens())
        if (form && form->isVisible()) form->close();
}

void GiveQuitBack() {
    KillTimer(nullptr, RelayTimer);
    RelayTimer = 0;
    ScreensAsked = false;
    QuitGivenBack = true;
    // Where Qt's dispatcher took the quit before the hook could hide it, Qt's loops would now end as
    // soon as they start; the quit is the host's, not Qt's.
    GuiThreadData()->quitNow = false;
    PostQuitMessage(static_cast<int>(QuitCode));
}

void CALLBACK RelayTick(HWND, UINT, UINT_PTR, DWORD) {
    TFpuMask mask;
    try {
        EnumThreadWindows(GetCurrentThreadId(), CancelModuleDialog, 0);
        if (!ScreensAsked) {
            ScreensAsked = true;
            CloseScreens();
        }
        if (InModuleLoop()) return;
        if (ScreensOpen() && GetTickCount() - QuitSeenAt < ScreensCloseWithin) return;
        GiveQuitBack();
    } catch (...) {
        GiveQuitBack();
    }
}

// Sees every message a loop of this thread takes out of the queue. A quit taken while a screen is
// open, or by one of the module's loops, becomes a message that does nothing; the relay closes the
// screens and gives the quit back once the host's own loop runs. The quit it gave back passes.
LRESULT CALLBACK OnMessage(int code, WPARAM removal, LPARAM data) {
    auto* message = reinterpret_cast<MSG*>(data);
    if (code == HC_ACTION && removal == PM_REMOVE && message->message == WM_QUIT) {
        const bool inModule = InModuleLoop();
        if (QuitGivenBack && !inModule) {
            QuitGivenBack = false;
        } else if (inModule || ScreensOpen()) {
            QuitCode = message->wParam;
            message->message = WM_NULL;
            message->hwnd = nullptr;
            if (!RelayTimer) {
                QuitSeenAt = GetTickCount();
                RelayTimer = SetTimer(nullptr, 0, 20, RelayTick);
            }
        }
    }
    return CallNextHookEx(nullptr, code, removal, data);
}

} // namespace

void WatchHostQuit() {
    if (MessageHook) return;
    MessageHook = SetWindowsHookExW(WH_GETMESSAGE, OnMessage, nullptr, GetCurrentThreadId());
}

TModuleCall::TModuleCall() noexcept { ++ModuleCalls; }
TModuleCall::~TModuleCall() { --ModuleCalls; }
#else
void WatchHostQuit() {}
TModuleCall::TModuleCall() noexcept {}
TModuleCall::~TModuleCall() {}
#endif

} // namespace kalvo
