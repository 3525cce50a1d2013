#include "platform/report/ReportRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPdfWriter.h"

namespace kalvo {

namespace {

constexpr double MmPerInch = 25.4;

QColor ToColor(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

// The face of a placement at a size, as the painter draws it: unhinted and without kerning, so its
// advances are the ones the layout measured.
QFont DrawingFont(const TFaceMetrics& face, double size) {
    QFont font(face.Family);
    font.setPointSizeF(size);
    font.setBold(face.Bold);
    font.setItalic(face.Italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPageLayout LayoutOf(const TPreparedPage& page) {
    const bool landscape = page.PaperWidth > page.PaperHeight;
    const QSizeF portrait =
        landscape ? QSizeF(page.PaperHeight, page.PaperWidth) : QSizeF(page.PaperWidth, page.PaperHeight);
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

void RenderReportPage(QPainter& painter, const TPreparedReport& report, int index, double dpi,
                      const TReportTextLayout* layout) {
    std::optional<TReportTextLayout> own;
    if (layout == nullptr) layout = &own.emplace(report);
    const TPreparedPage& page = report.Pages.at(static_cast<std::size_t>(index));
    const std::vector<TTextPlacement> placements = layout->Place(page);
    const double k = dpi / MmPerInch; // device pixels per mm
    const double gapX = MemoGapX * k;
    const TFaceMetrics* currentFace = nullptr; // what the painter holds
    double currentSize = 0.0;
    std::uint32_t currentColor = 0xFFFFFFFF;

    for (std::size_t i = 0; i < page.Items.size(); ++i) {
        const TPreparedItem& item = page.Items[i];
        const TTextPlacement& place = placements[i];
        const TPreparedMemo& memo = report.Memos[item.Memo];
        const QRectF box((item.BandLeft + memo.Left) * k, (item.BandTop + memo.Top) * k, memo.Width * k,
                         memo.Height * k);

        if (memo.FillColor) painter.fillRect(box, ToColor(*memo.FillColor));
        if (place.Length > 0) {
            const TFaceMetrics& face = layout->FaceOf(item.Memo);
            if (&face != currentFace || place.Size != currentSize) {
                painter.setFont(DrawingFont(face, place.Size));
                currentFace = &face;
                currentSize = place.Size;
            }
            if (memo.Font.Color != currentColor) {
                painter.setPen(ToColor(memo.Font.Color));
                currentColor = memo.Font.Color;
            }
            painter.drawText(QPointF(place.X * k, place.Baseline * k),
                             place.Length == item.Text.size() ? item.Text : item.Text.left(place.Length));
        }
        const double lineUnit = dpi / 96.0; // frame widths are screen pixels
        const double boxWidth =
            memo.AutoWidth && place.Length > 0 ? std::max(box.width(), place.Width * k + 2 * gapX) : box.width();
        if (memo.Frame.TopWidth > 0) {
            const double w = memo.Frame.TopWidth * lineUnit;
            painter.fillRect(QRectF(box.left(), box.top() - w / 2, boxWidth, w), ToColor(memo.Frame.Color));
        }
        if (memo.Frame.BottomWidth > 0) {
            const double w = memo.Frame.BottomWidth * lineUnit;
            painter.fillRect(QRectF(box.left(), box.bottom() - w / 2, boxWidth, w), ToColor(memo.Frame.Color));
        }
    }
}

QImage RenderReportPageImage(const TPreparedReport& report, int index, double dpi, const TReportTextLayout* layout) {
    const TPreparedPage& page = report.Pages.at(static_cast<std::size_t>(index));
    const QSize size(qRound(page.PaperWidth * dpi / MmPerInch), qRound(page.PaperHeight * dpi / MmPerInch));
    QImage image(size, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    RenderReportPage(painter, report, index, dpi, layout);
    return image;
}

bool PrintReport(const TPreparedReport& report, QPrinter& printer) {
    if (report.Pages.empty()) return true;
    int first = 1, last = report.PageCount();
    if (printer.fromPage() > 0) first = std::max(first, printer.fromPage());
    if (printer.toPage() > 0) last = std::min(last, printer.toPage());
    if (first > last) return true;
    printer.setFullPage(true);
    printer.setPageLayout(LayoutOf(report.Pages[static_cast<std::size_t>(first - 1)]));
    const TReportTextLayout layout(report);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int i = first - 1; i < last; ++i) {
        if (i > first - 1) {
            printer.setPageLayout(LayoutOf(report.Pages[static_cast<std::size_t>(i)]));
            printer.newPage();
        }
        RenderReportPage(painter, report, i, printer.resolution(), &layout);
    }
    painter.end();
    return true;
}

void TReportPdfExport::Export(const TPreparedReport& report, const std::string& path,
                              const std::function<bool(int, int)>& progress) const {
    TPdfWriteOptions options;
    options.Title = Title.empty() ? report.Title : Title;
    options.Creator = Creator.empty() ? report.Creator : Creator;
    options.Compressed = Compressed;
    options.PrintScaling = PrintScaling;
    WriteReportPdf(report, path, options, progress);
}

} // namespace kalvo
