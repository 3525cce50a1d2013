#pragma once
// The preview window: one prepared page at a time, painted only when it is shown, with print,
// page setup, zoom, page navigation and PDF export.
#include <string>

#include <QDialog>
#include <QImage>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QAction;

namespace kalvo {

class TReport;
class TReportPageView;

class TReportPreview : public QDialog {
public:
    explicit TReportPreview(TReport& report, QWidget* parent = nullptr);
    ~TReportPreview() override;

    int PageIndex() const { return FPageIndex; } // 0-based
    int PageCount() const;
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom); // 1.0 = 100 %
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

    // Exports every page to `path`, with the progress window when the filter asks for it.
    // False when the export failed or was cancelled; the failure went to the application's handler.
    bool ExportPdfTo(const std::string& path);
    // Applies a new paper and margins to the report and prepares it again.
    void ApplyPageLayout(double paperWidth, double paperHeight, double left, double top, double right, double bottom);

    QAction* PrintAction() const { return FPrintAction; }
    QAction* PageSetupAction() const { return FPageSetupAction; }
    QAction* ExportPdfAction() const { return FExportAction; }

private:
    void BuildToolBar();
    void Refresh();
    void Invalidate();
    void OnPrint();
    void OnPageSetup();
    void OnExportPdf();
    void OnZoomChosen(int index);
    double ScreenDpi() const;

    TReport& FReport;
    TReportPageView* FView = nullptr;
    QScrollArea* FScroll = nullptr;
    QSpinBox* FPageBox = nullptr;
    QLabel* FPageTotal = nullptr;
    QComboBox* FZoomBox = nullptr;
    QAction* FPrintAction = nullptr;
    QAction* FPageSetupAction = nullptr;
    QAction* FExportAction = nullptr;
    int FPageIndex = 0;
    double FZoom = 1.0;
    QImage FImage;
    bool FImageValid = false;
    int FRenderCount = 0;
};

} // namespace kalvo
