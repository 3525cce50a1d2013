#pragma once
// The preview window: one prepared page at a time, painted only when it is shown. Its toolbar prints,
// opens and saves prepared reports, exports (PDF and the report's further formats, and a one-click PDF
// into the last folder used), zooms, finds text over all pages, sets up the page and moves between
// pages. The report has no outline: its button is there and disabled. Tools and editing of prepared
// pages are not offered.
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QImage>

#include "platform/report/ReportFind.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace kalvo {

class IReportExporter;

// "Imprimir" and "Configurar página" on a Windows machine without a printer.
inline constexpr const char* NoPrinterMessage =
    "Não há impressora instalada neste computador. Para imprimir ou configurar a página, instale uma "
    "impressora no Windows.";
class TReport;
class TReportPageView;
class TReportTextLayout;

class TReportPreview : public QDialog {
public:
    explicit TReportPreview(TReport& report, QWidget* parent = nullptr);
    ~TReportPreview() override;

    int PageIndex() const { return FPageIndex; } // 0-based
    int PageCount() const;
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom); // 1.0 = 100 %
    void ZoomIn();
    void ZoomOut();
    void FitPageWidth();
    void FitWholePage();
    void GoToPage(int index); // clamped to the pages there are
    void FirstPage() { GoToPage(0); }
    void PriorPage() { GoToPage(FPageIndex - 1); }
    void NextPage() { GoToPage(FPageIndex + 1); }
    void LastPage() { GoToPage(PageCount() - 1); }

    // The shown page as painted (rendered now if it is not yet).
    const QImage& PageImage();
    // How many page images were painted since the window opened.
    int RenderCount() const { return FRenderCount; }

    // Finds `text` after the present match (before it, backward), wrapping around the report; a text not
    // looked for just before starts from the top of the shown page. Shows the
    // match's page, marks the match and scrolls it into view. False, with "não encontrado" in the find
    // bar, when the text is nowhere.
    bool Find(const QString& text, bool backward = false);
    const std::optional<TReportMatch>& CurrentMatch() const { return FMatch; }
    // The match's rectangle in the page view's pixels (empty without a match).
    QRectF MatchRect() const;
    QString FindStatus() const;
    // The line under the page after a file was written ("PDF gravado em ..."); empty when none shows.
    QString StatusText() const;
    // Closes the find bar and drops its mark (its close button, or Esc while the bar has the focus).
    void CloseFindBar();
    QWidget* PageView() const;
    QScrollArea* ScrollArea() const { return FScroll; }

    // Exports every page to `path`, with the progress window when the filter asks for it.
    // False when the export failed or was cancelled; the failure went to the application's handler.
    bool ExportPdfTo(const std::string& path);
    // Exports through one of the report's further formats; false when it failed (reported as above).
    bool ExportTo(const IReportExporter& exporter, const std::string& path);
    // One click: the PDF goes into the last folder used (the documents folder at first), named after the
    // report, numbered when that name is taken. Returns the file written, empty when it failed.
    std::string QuickExport();
    // The prepared pages to and from the module's own file; false when it failed (reported as above).
    bool SaveTo(const std::string& path);
    bool OpenFrom(const std::string& path);
    // Applies a new paper and margins to the report and prepares it again.
    void ApplyPageLayout(double paperWidth, double paperHeight, double left, double top, double right, double bottom);

    QAction* PrintAction() const { return FPrintAction; }
    QAction* OpenAction() const { return FOpenAction; }
    QAction* SaveAction() const { return FSaveAction; }
    QAction* PageSetupAction() const { return FPageSetupAction; }
    QAction* ExportPdfAction() const { return FExportAction; }
    QAction* QuickExportAction() const { return FQuickExportAction; }
    QAction* FindAction() const { return FFindAction; }
    QAction* OutlineAction() const { return FOutlineAction; }
    QToolButton* ExportButton() const { return FExportButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar(QToolBar& commands, QToolBar& view);
    void BuildFindBar();
    void Refresh();
    void Invalidate();
    void ShowMatch();
    void OnPrint();
    void OnPageSetup();
    // Says so in a box, where printing needs a printer of the system and there is none.
    static bool PrinterMissing();
    void OnExportPdf();
    void OnExportWith(const IReportExporter& exporter);
    void OnSave();
    void OnOpen();
    void OnZoomChosen(int index);
    void PreparedPagesChanged();
    void NoteFolderOf(const QString& file);
    void ShowStatus(const QString& text);
    QString StartFolder() const;
    double ScreenDpi() const;
    const TReportTextLayout& Layout();

    TReport& FReport;
    TReportPageView* FView = nullptr;
    QScrollArea* FScroll = nullptr;
    QSpinBox* FPageBox = nullptr;
    QLabel* FPageTotal = nullptr;
    QComboBox* FZoomBox = nullptr;
    QAction* FPrintAction = nullptr;
    QAction* FOpenAction = nullptr;
    QAction* FSaveAction = nullptr;
    QAction* FPageSetupAction = nullptr;
    QAction* FExportAction = nullptr;
    QAction* FQuickExportAction = nullptr;
    QAction* FFindAction = nullptr;
    QAction* FOutlineAction = nullptr;
    QToolButton* FExportButton = nullptr;
    QWidget* FFindBar = nullptr;
    QLineEdit* FFindEdit = nullptr;
    QLabel* FFindStatus = nullptr;
    QLabel* FStatus = nullptr;
    int FPageIndex = 0;
    double FZoom = 1.0;
    QImage FImage;
    bool FImageValid = false;
    int FRenderCount = 0;
    std::unique_ptr<TReportTextLayout> FLayout;
    std::optional<TReportMatch> FMatch;
    QString FFindText; // the text FMatch was found for
};

} // namespace kalvo
