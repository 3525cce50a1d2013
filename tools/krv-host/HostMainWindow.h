#pragma once
// krv-host's window: what the ERP does with the module. A menu entry made from the module's
// description, category and icon numbers opens the screen in the central area; the host's
// SetLibOpen/ResetLibOpen calls show in the status bar; resizes call NewPosition; "Fechar módulo"
// sends the close request to the module's window from outside.
#include <QMainWindow>
#include <QString>
#include <memory>

#include "tools/krv-host/ModuleLibrary.h"

class QLabel;

namespace kalvo {

struct THostOptions {
    QString Module;
    QString Database;
    QString User = QStringLiteral("SYSDBA");
    QString Password;
    QString Caption = QStringLiteral("Estoque de Produtos");
    bool Calculate = false;
    bool Totals = false; // after --calculate: the four totals on standard output
    QString Screenshot;
};

class THostMainWindow : public QMainWindow {
    Q_OBJECT
public:
    THostMainWindow(const THostOptions& options, std::unique_ptr<TModuleLibrary> module);
    ~THostMainWindow() override;

    // The host's exports land here.
    void LibOpened(std::int32_t token);
    void LibClosed(std::int32_t token);
    static THostMainWindow* Instance();

    void OpenModule();
    void CloseModule();
    // --calculate / --totals / --screenshot, once the screen is open; the program ends after it.
    void RunScript();
    // The script could not do its work (no screen, no image saved).
    bool ScriptFailed() const { return FScriptFailed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window closed (its close button, Alt+F4): the screens are closed first, as the ERP does on
    // its way out, so each keeps its layout and reports its close.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* LatestScreen() const;
    QList<QWidget*> Screens() const;
    void Log(const QString& line);

    THostOptions FOptions;
    std::unique_ptr<TModuleLibrary> FModule;
    QWidget* FArea = nullptr;
    QLabel* FStatus = nullptr;
    std::int32_t FNextToken = 1001;
    bool FScriptFailed = false;
};

} // namespace kalvo
