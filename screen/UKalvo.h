#pragma once
// TFormPrincipal, the product stock screen: the top panel with the band boxes and totals, the grid
// over the screen table cd_Dados, and the status bar with the copy's progress, the 90-day switch and
// "Calcular". The form owns every component its operations use: the widgets are built from UKalvo.ui
// (the class uic generates stays inside the form's source; the form keeps the widget pointers), the
// non-visual components sit in a TStockScreenData that a running "Calcular" shares, so the run never
// outlives them. The stock logic lives in TStockFigures, which the form drives through IStockView.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <exception>
#include <memory>
#include <string>

#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "platform/db/ClientDataSet.h"
#include "screen/DBGrid.h"
#include "screen/OfficeStatusBar.h"
#include "screen/StockReport.h"
#include "stock/StockFigures.h"
#include "stock/StockScreenData.h"

class QCloseEvent;

namespace kalvo {

class TDataSetModel;
class TEscapeCancel;
class TFindBar;
class TStockExportCommand;
class TStockViewExporter;
class TInputHold;

// What the platform does with a form after its close handler.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TFormPrincipal : public QWidget, private IStockView {
    Q_OBJECT
public:
    // Builds the form from its description and runs FormCreate; showing it is the creator's
    // step (start-up makes it a child of the host window first).
    explicit TFormPrincipal(QWidget* parent = nullptr);
    ~TFormPrincipal() override;

private:
    // Declared first: the references below point into it. A running "Calcular" holds it too.
    std::shared_ptr<TStockScreenData> FData = std::make_shared<TStockScreenData>();

public:
    // ---- widgets, built from UKalvo.ui
    QToolButton* btFechar = nullptr; // the speed buttons under the top panel, inert
    QToolButton* btMinimizar = nullptr;
    QFrame* AdvPanel1 = nullptr;  // the top panel
    QLabel* Label1 = nullptr;     // "Visualização", over the band boxes
    QCheckBox* eNormal = nullptr; // band boxes: the codes outside both bands, 30000…, 40000…
    QCheckBox* e30000 = nullptr;
    QCheckBox* e40000 = nullptr;
    QLabel* Label2 = nullptr;              // total of the normal band
    QLabel* Label3 = nullptr;              // total of the 30000 band
    QLabel* Label4 = nullptr;              // total of the 40000 band
    QLabel* Label9 = nullptr;              // the overall total
    TDBGrid* Grade = nullptr;              // the grid over cd_Dados
    TOfficeStatusBar* Status = nullptr;    // the status bar: copy progress, e90DD and AdvGlowButton1
    QCheckBox* e90DD = nullptr;            // "Últ. 90 Dias"
    QPushButton* AdvGlowButton1 = nullptr; // "Calcular"

    // ---- non-visual components
    TOvexIBDatabase& AIBKRV = FData->AIBKRV;
    TOvexIBQuery& qry_Dados = FData->qry_Dados;
    TClientDataSet& cd_Dados = FData->cd_Dados;
    QMenu* PopupMenu1 = nullptr;
    QAction* Imprimir1 = nullptr;
    QAction* Exportar1 = nullptr;
    QAction* CurvaABC1 = nullptr; // "Curva ABC...": the ABC curve window over the current view

private:
    // The captions of the totals: "Total Normal:", "Total 30.000:", "Total 40.000:", "Total Geral:".
    QLabel* Label8 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label5 = nullptr;

    TOvexIBTransaction& tra_Dados = FData->tra_Dados;
    TOvexIBTransaction& tra_Geral = FData->tra_Geral;
    TOvexIBQuery& qry_Geral = FData->qry_Geral;
    // The stylers: the style sheets of the status bar and of the top panel.
    QString BarOffice;
    QString AdvPanelStyler1;

    // After cd_Dados, which its report dataset reads.
    std::unique_ptr<TStockReportComponents> FReport = std::make_unique<TStockReportComponents>(cd_Dados);

public:
    // ---- the stock list, printed from the current view of cd_Dados
    TReport& frxReport1 = FReport->frxReport1;

    // ---- event handlers. Slots reached from Qt run through Application().Guard.
    void FormCreate();
    void FormClose(TCloseAction& action);
    // The module's exception handler (installed by FormCreate) and its log writer.
    void ApplicationException(const std::exception& E);
    void WriteErrorLog(const std::string& Message, const std::string& ErrorType, const std::string& Module,
                       const std::string& FocusObject) noexcept;
    void GradeKeyPress(QString& key);
    void GradeKeyDown(int& key, Qt::KeyboardModifiers shift);
    void GradeDrawColumnCell(QPainter* painter, const QRect& rect, const QModelIndex& index, bool selected);
    void GradeTitleBtnClick(const std::string& fieldName);
    void qry_DadosAfterOpen();
    void Imprimir1Click();
    void Exportar1Click();
    // "Exportar..." to `path` without its dialog (kalvo-stock-screen --export); failures raise.
    void ExportViewTo(const std::string& path);
    void CurvaABC1Click();
    void AdvGlowButton1Click();
    void eNormalClick();

    // ---- for start-up, the exception handler and tests
    TStockFigures& Figures() { return FData->Figures; }
    TDataSetModel& GridModel() { return *FModel; }
    TStockExportCommand& ExportCommand() { return *FExport; }
    TFindBar& FindBar() { return *FFindBar; }
    std::string Caption() const { return windowTitle().toStdString(); }
    void SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }
    // Component name of the control that has (or last had) the focus; empty when none.
    std::string ActiveControlName() const;
    // The title of the column the view is sorted by shows the sort's direction; no sort, no arrow.
    void ShowSortIndicator();
    // The status bar's short text ("Cancelado"), for tests.
    QString StatusText() const;
    // The user's layout was read from the registry (ApplyGridSettings): a screen that goes without its
    // close writes it back then, one that never read it leaves the registry alone.
    void NoteLayoutApplied() { FLayoutApplied = true; }
    // A close request that arrived during a run or with a box open cancels the run, closes the boxes
    // and waits for their end.
    bool CloseDeferred() const { return FCloseDeferred; }
    // Runs in FormClose after the disconnect (start-up sets it: the host's close notification).
    std::function<void()> OnCloseNotify;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // IStockView
    void SetButtonCaption(const std::string& caption, bool repaint) override;
    void CheckAllBands() override;
    TBandChoice Bands() const override;
    void RestoreBands(const TBandChoice& bands) override;
    void ShowStatus(const std::string& text) override;
    bool Last90Days() const override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void ShowTotals(const TBandTotals& totals) override;
    void BeginRows() override;
    void EndRows() override;
    void ProcessMessages() override;

    void SetUpWidgets();
    void SetUpComponents();
    void ConnectHandlers();
    void PlaceValueLabel(QLabel* label, const QString& text, int rightEdge, const QLabel* caption);
    static constexpr int CaptionGap = 6; // the least room between a total's caption and its figure
    void FinishDeferredClose();
    static bool ModalWindowOpen();
    static void CloseModalWindows();
    // How often a deferred close looks again whether the run and the boxes have ended.
    static constexpr int CloseRetryInterval = 20;
    void ShowExported();
    // Clears Application().OnException when it is this form's handler.
    void ReleaseExceptionHandler() noexcept;

    std::unique_ptr<TDataSetModel> FModel;
    TInputHold* FInputHold = nullptr;
    TEscapeCancel* FEscapeCancel = nullptr;
    TFindBar* FFindBar = nullptr; // over the grid; follows cd_Dados, so it goes before it
    // "Exportar..." and the preview's spreadsheet exports (the report keeps pointers to these).
    std::unique_ptr<TStockExportCommand> FExport;
    std::unique_ptr<TStockViewExporter> FXlsxExporter;
    std::unique_ptr<TStockViewExporter> FCsvExporter;
    QLabel* FStatusText = nullptr; // "Cancelado" after a cancelled run, in the first status panel
    bool FCloseDeferred = false;
    bool FClosed = false; // FormClose has run: the layout is saved and the host told
    bool FLayoutApplied = false;
    // The last member, so the first to go after the destructor's body: the form's exception
    // handler leaves with the form.
    struct THandlerRelease {
        TFormPrincipal* Form;
        ~THandlerRelease() { Form->ReleaseExceptionHandler(); }
    } FHandlerRelease{this};
};

} // namespace kalvo
