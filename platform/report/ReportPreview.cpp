#include "platform/report/ReportPreview.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/app/Application.h"
#include "platform/report/Report.h"
#include "platform/report/ReportRenderer.h"

namespace kalvo {

namespace {
constexpr int PaperMargin = 12; // grey border around the paper, in screen pixels
struct TZoomChoice {
    const char* Text;
    double Zoom; // 0: fit the width, -1: fit the whole page
};
constexpr TZoomChoice ZoomChoices[] = {
    {"25%", 0.25},
    {"50%", 0.5},
    {"75%", 0.75},
    {"100%", 1.0},
    {"150%", 1.5},
    {"200%", 2.0},
    {"Largura da página", 0.0},
    {"Página inteira", -1.0},
};
} // namespace

// The paper of the shown page on a grey desk; it asks the preview for the image when it paints.
class TReportPageView : public QWidget {
public:
    TReportPageView(TReportPreview& preview, QWidget* parent) : QWidget(parent), FPreview(preview) {}
    void SetPaperSize(QSize size) {
        FPaperSize = size;
        setFixedSize(size + QSize(2 * PaperMargin, 2 * PaperMargin));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        if (FPreview.PageCount() == 0) return;
        p.fillRect(QRect(QPoint(PaperMargin + 3, PaperMargin + 3), FPaperSize), QColor(0x40, 0x40, 0x40));
        p.drawImage(QPoint(PaperMargin, PaperMargin), FPreview.PageImage());
    }

private:
    TReportPreview& FPreview;
    QSize FPaperSize;
};

TReportPreview::TReportPreview(TReport& report, QWidget* parent) : QDialog(parent), FReport(report) {
    setWindowTitle(QStringLiteral("Visualização de impressão"));
    setWindowState(windowState() | Qt::WindowMaximized);
    resize(900, 1000);
    FZoom = report.PreviewZoom > 0 ? report.PreviewZoom : 1.0;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolBar = new QToolBar(this);
    layout->addWidget(toolBar);
    FScroll = new QScrollArea(this);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setBackgroundRole(QPalette::Dark);
    FView = new TReportPageView(*this, FScroll);
    FScroll->setWidget(FView);
    layout->addWidget(FScroll, 1);

    FPrintAction =
        toolBar->addAction(QStringLiteral("Imprimir"), this, [this] { Application().Guard([this] { OnPrint(); }); });
    FPrintAction->setShortcut(QKeySequence::Print);
    FPageSetupAction = toolBar->addAction(QStringLiteral("Configurar página"), this,
                                          [this] { Application().Guard([this] { OnPageSetup(); }); });
    FExportAction = toolBar->addAction(QStringLiteral("Exportar PDF"), this,
                                       [this] { Application().Guard([this] { OnExportPdf(); }); });
    FExportAction->setEnabled(report.PdfExport() != nullptr);
    toolBar->addSeparator();

    FZoomBox = new QComboBox(toolBar);
    // Editable only to show a zoom that is not in the list (after fitting the page); typing is off.
    FZoomBox->setEditable(true);
    FZoomBox->lineEdit()->setReadOnly(true);
    for (const auto& choice : ZoomChoices) FZoomBox->addItem(QString::fromUtf8(choice.Text));
    FZoomBox->setToolTip(QStringLiteral("Zoom"));
    toolBar->addWidget(FZoomBox);
    connect(FZoomBox, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { OnZoomChosen(i); });
    toolBar->addSeparator();

    toolBar->addAction(QStringLiteral("|<"), this, [this] { FirstPage(); })
        ->setToolTip(QStringLiteral("Primeira página"));
    toolBar->addAction(QStringLiteral("<"), this, [this] { PriorPage(); })
        ->setToolTip(QStringLiteral("Página anterior"));
    FPageBox = new QSpinBox(toolBar);
    FPageBox->setKeyboardTracking(false);
    toolBar->addWidget(FPageBox);
    FPageTotal = new QLabel(toolBar);
    toolBar->addWidget(FPageTotal);
    connect(FPageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int v) { GoToPage(v - 1); });
    toolBar->addAction(QStringLiteral(">"), this, [this] { NextPage(); })->setToolTip(QStringLiteral("Próxima página"));
    toolBar->addAction(QStringLiteral(">|"), this, [this] { LastPage(); })->setToolTip(QStringLiteral("Última página"));
    toolBar->addSeparator();
    toolBar->addAction(QStringLiteral("Fechar"), this, [this] { reject(); });

    new QShortcut(QKeySequence(Qt::Key_PageDown), this, [this] { NextPage(); });
    new QShortcut(QKeySequence(Qt::Key_PageUp), this, [this] { PriorPage(); });
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+Home"), QKeySequence::PortableText), this, [this] { FirstPage(); });
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+End"), QKeySequence::PortableText), this, [this] { LastPage(); });

    Refresh();
}

TReportPreview::~TReportPreview() = default;

int TReportPreview::PageCount() const { return FReport.PreparedPages().PageCount(); }

double TReportPreview::ScreenDpi() const { return logicalDpiX() > 0 ? logicalDpiX() : 96.0; }

void TReportPreview::Invalidate() {
    FImageValid = false;
    FImage = QImage();
}

const QImage& TReportPreview::PageImage() {
    if (!FImageValid && PageCount() > 0) {
        FImage = RenderReportPageImage(FReport.PreparedPages(), FPageIndex, ScreenDpi() * FZoom);
        FImageValid = true;
        ++FRenderCount;
    }
    return FImage;
}

// Brings the controls and the view in line with the page, the zoom and the page count.
void TReportPreview::Refresh() {
    const int count = PageCount();
    FPageIndex = count == 0 ? 0 : std::clamp(FPageIndex, 0, count - 1);
    {
        const QSignalBlocker block(FPageBox);
        FPageBox->setRange(count == 0 ? 0 : 1, std::max(count, 1));
        FPageBox->setValue(count == 0 ? 0 : FPageIndex + 1);
    }
    FPageTotal->setText(QStringLiteral(" de %1 ").arg(count));
    {
        const QSignalBlocker block(FZoomBox);
        int match = -1;
        for (int i = 0; i < static_cast<int>(std::size(ZoomChoices)); ++i)
            if (qFuzzyCompare(ZoomChoices[i].Zoom, FZoom)) match = i;
        if (match < 0) {
            FZoomBox->setEditText(QStringLiteral("%1%").arg(qRound(FZoom * 100)));
        } else {
            FZoomBox->setCurrentIndex(match);
        }
    }
    Invalidate();
    if (count > 0) {
        const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
        const double k = ScreenDpi() * FZoom / 25.4;
        FView->SetPaperSize(QSize(qRound(page.PaperWidth * k), qRound(page.PaperHeight * k)));
    } else {
        FView->SetPaperSize(QSize(0, 0));
    }
}

void TReportPreview::SetZoom(double zoom) {
    FZoom = std::clamp(zoom, 0.1, 8.0);
    Refresh();
}

void TReportPreview::FitPageWidth() {
    if (PageCount() == 0) return;
    const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
    const double available =
        FScroll->viewport()->width() - 2 * PaperMargin - FScroll->verticalScrollBar()->sizeHint().width();
    SetZoom(available / (page.PaperWidth * ScreenDpi() / 25.4));
}

void TReportPreview::FitWholePage() {
    if (PageCount() == 0) return;
    const auto& page = FReport.PreparedPages().Pages[static_cast<std::size_t>(FPageIndex)];
    const double w = (FScroll->viewport()->width() - 2 * PaperMargin) / (page.PaperWidth * ScreenDpi() / 25.4);
    const double h = (FScroll->viewport()->height() - 2 * PaperMargin) / (page.PaperHeight * ScreenDpi() / 25.4);
    SetZoom(std::min(w, h));
}

void TReportPreview::OnZoomChosen(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(ZoomChoices))) return;
    const double zoom = ZoomChoices[index].Zoom;
    if (zoom > 0)
        SetZoom(zoom);
    else if (zoom == 0)
        FitPageWidth();
    else
        FitWholePage();
}

void TReportPreview::GoToPage(int index) {
    const int count = PageCount();
    if (count == 0) return;
    index = std::clamp(index, 0, count - 1);
    if (index == FPageIndex && FImageValid) return;
    FPageIndex = index;
    Refresh();
    FScroll->verticalScrollBar()->setValue(0);
}

void TReportPreview::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    if (FReport.PrinterName != DefaultPrinterName) printer.setPrinterName(QString::fromStdString(FReport.PrinterName));
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (dialog.exec() != QDialog::Accepted) return;
    FReport.Print(printer);
}

void TReportPreview::ApplyPageLayout(double paperWidth, double paperHeight, double left, double top, double right,
                                     double bottom) {
    TReportPage& page = FReport.Template.Page;
    page.PaperWidth = paperWidth;
    page.PaperHeight = paperHeight;
    page.Landscape = paperWidth > paperHeight;
    page.LeftMargin = left;
    page.TopMargin = top;
    page.RightMargin = right;
    page.BottomMargin = bottom;
    FReport.PrepareReport(true);
    FPageIndex = 0;
    Refresh();
}

void TReportPreview::OnPageSetup() {
    const TReportPage& page = FReport.Template.Page;
    QPrinter printer(QPrinter::HighResolution);
    const bool landscape = page.PaperWidth > page.PaperHeight;
    const QSizeF portrait =
        landscape ? QSizeF(page.PaperHeight, page.PaperWidth) : QSizeF(page.PaperWidth, page.PaperHeight);
    printer.setPageLayout(QPageLayout(
        QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(page.LeftMargin, page.TopMargin, page.RightMargin, page.BottomMargin), QPageLayout::Millimeter));
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QPageLayout chosen = printer.pageLayout();
    const QRectF paper = chosen.fullRect(QPageLayout::Millimeter);
    const QMarginsF m = chosen.margins(QPageLayout::Millimeter);
    ApplyPageLayout(paper.width(), paper.height(), m.left(), m.top(), m.right(), m.bottom());
}

bool TReportPreview::ExportPdfTo(const std::string& path) {
    const TReportPdfExport* filter = FReport.PdfExport();
    const TReportPdfExport defaults;
    const TReportPdfExport& options = filter != nullptr ? *filter : defaults;
    bool ok = false;
    Application().Guard([&] {
        if (!options.ShowProgress) {
            options.Export(FReport.PreparedPages(), path);
            ok = true;
            return;
        }
        QProgressDialog progress(QStringLiteral("Exportando para PDF..."), QStringLiteral("Cancelar"), 0, PageCount(),
                                 this);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        bool cancelled = false;
        options.Export(FReport.PreparedPages(), path, [&](int done, int) {
            progress.setValue(done);
            cancelled = progress.wasCanceled();
            return !cancelled;
        });
        ok = !cancelled;
    });
    return ok;
}

void TReportPreview::OnExportPdf() {
    const TReportPdfExport* filter = FReport.PdfExport();
    if (filter == nullptr) return;
    QString suggested = QString::fromStdString(FReport.PreparedPages().Title);
    if (suggested.isEmpty()) suggested = QStringLiteral("relatorio");
    QFileDialog::Options options;
    if (!filter->OverwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar para PDF"), suggested + ".pdf",
                                                          QStringLiteral("Arquivo PDF (*.pdf)"), nullptr, options);
    if (fileName.isEmpty()) return;
    ExportPdfTo(fileName.toStdString());
}

} // namespace kalvo
