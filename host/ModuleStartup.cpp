#include "host/ModuleStartup.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "data/OvexIBClasses.h"
#include "host/HostQuit.h"
#include "host/HostWindow.h"
#include "host/QtPresence.h"
#include "platform/app/Application.h"
#include "platform/app/Dialogs.h"
#include "platform/app/Exceptions.h"
#include "platform/app/HostProgram.h"
#include "platform/ib/FbClient.h"
#include "platform/registry/RegIniFile.h"
#include "screen/DBGrid.h"
#include "screen/GridSettings.h"
#include "screen/UKalvo.h"

namespace kalvo {

namespace {
// The host contract's module-wide state: zero until the first CallProc.
std::uintptr_t FormHandle = 0;
std::int32_t LibToken = 0;

void ShowLimitedStart(const std::string& cause = {}) noexcept {
    try {
        Application().Dialogs().MessageDlg(cause.empty() ? std::string(LimitedStartMessage)
                                                         : std::string(LimitedStartMessage) + "\r\r" + cause,
                                           TMsgDlgType::mtInformation);
    } catch (...) {
        // Start-up reports through the box only; a box that cannot be shown ends it quietly.
    }
}

// Step 1: the screen as a child of the host window, displayed at once and filling it.
TFormPrincipal* CreateScreen(std::uintptr_t parentWindow) {
    EnsureGuiApplication();
    auto* form = new TFormPrincipal(nullptr);
    form->OnCloseNotify = [] { CallResetLibOpen(); };
    try {
        EmbedInHostWindow(*form, parentWindow);
    } catch (...) {
        // A screen that cannot sit in the host window is still displayed, on its own.
        form->showMaximized();
        throw;
    }
    if (parentWindow == 0)
        form->showMaximized();
    else
        form->show();
    return form;
}

// Steps 2 to 4: each column shown or hidden from "KRV\Campos\<caption>\<title>".
void ApplyColumnRegistry(TDBGrid& grid, const std::string& caption) {
    TRegIniFile registry(ColumnsRegistryKey);
    for (int column = 0; column < grid.ColumnCount(); ++column)
        grid.SetColumnVisible(column, registry.ReadBool(caption, grid.ColumnTitle(column), true));
}

// Step 5: the latest screen's handle, forgotten when that screen goes.
void RememberScreen(TFormPrincipal& form) {
    const auto handle = static_cast<std::uintptr_t>(form.winId());
    FormHandle = handle;
    QObject::connect(&form, &QObject::destroyed, [handle] {
        if (FormHandle == handle) FormHandle = 0;
    });
}

TFormPrincipal* ScreenOfHandle() {
    if (FormHandle == 0) return nullptr;
    return qobject_cast<TFormPrincipal*>(QWidget::find(static_cast<WId>(FormHandle)));
}
} // namespace

TFormPrincipal* CallProc(const TCallProcArgs& args) noexcept {
    const TModuleCall call;
    TFormPrincipal* form = nullptr;
    try {
        // Qt ends the host's process when it cannot start: what it lacks is said before it starts.
        if (!QCoreApplication::instance() && !EnsureQtCanStart(args.ParentWindow)) return nullptr;
        form = CreateScreen(args.ParentWindow);
        ApplyColumnRegistry(*form->Grade, args.Caption);
        ApplyGridSettings(*form, args.Caption);
        RememberScreen(*form);
        LibToken = args.Token;
        CallSetLibOpen();
        form->SetCaption(args.Caption);
        form->AIBKRV.SetConnected(false);
        form->AIBKRV.DatabaseName = args.DatabaseName;
        form->AIBKRV.Params.Clear();
        form->AIBKRV.Params.Add("user_name=" + args.UserName);
        form->AIBKRV.Params.Add("password=" + args.Password);
        form->AIBKRV.SetConnected(true);
        StyleGridTitles(*form->Grade);
        form->show();
        form->raise();
    } catch (const EFbClientMissing& error) {
        // Said first, so the user learns what to install; then the start-up ends as for any failed step.
        try {
            Application().Dialogs().MessageDlg(error.what(), TMsgDlgType::mtError);
        } catch (...) {}
        ShowLimitedStart();
    } catch (const EHTTPProtocolError& error) {
        // The application server refused the login request itself: the box says which server and why.
        const TOvexMultiTierProps& props = form->AIBKRV.OvexMultiTierProps();
        ShowLimitedStart(std::string(error.what()) + " (" + WebServerAddress(props.URL, props.WebServer, "/login") +
                         ")");
    } catch (const EHTTPError& error) {
        // The application server could not be reached: the text names its address and the cause.
        ShowLimitedStart(error.what());
    } catch (...) {
        ShowLimitedStart();
    }
    return form;
}

void NewPosition() noexcept {
    const TModuleCall call;
    try {
        TFormPrincipal* form = ScreenOfHandle();
        if (!form) return;
        form->hide();
        if (form->parentWidget() || (form->windowHandle() && form->windowHandle()->parent())) {
            FitToHostWindow(*form);
            form->show();
        } else {
            form->showMaximized();
        }
    } catch (...) {}
}

void CallSetLibOpen() noexcept { CallHostExport("SetLibOpen", LibToken); }

void CallResetLibOpen() noexcept { CallHostExport("ResetLibOpen", LibToken); }

void StyleGridTitles(TDBGrid& grid) {
    QFont font = grid.TitleFont();
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    grid.SetTitleStyle(QColor(86, 125, 176), Qt::white, font);
}

std::uintptr_t CurrentFormHandle() noexcept { return FormHandle; }

std::int32_t CurrentLibToken() noexcept { return LibToken; }

} // namespace kalvo
