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
#include <vector>

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPdfWriter.h"

namespace kalvo {

namespace {

constexpr double MmPerInch = 25.4;
// Memo text keeps a gap to its box: 2 screen pixels across, 1 down.
constexpr double GapXInches = 2.0 / 96.0;
constexpr double GapYInches = 1.0 / 96.0;

QColor ToColor(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

QFont ToFont(const TReportFont& f) {
    QFont font(QString::fromStdString(f.Name));
    font.setPointSizeF(f.Size);
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    return font;
}

// Per-memo drawing state, built once per page and device.
struct TMemoStyle {
    QFont Font;
    std::unique_ptr<QFontMetricsF> Metrics;
    QColor Color;
    bool Built = false;
    // Advances of the Latin-1 characters, so that measuring a text does not shape it a second time
    // (drawing shapes it anyway); a negative entry is not measured yet.
    double Advance[256];

    double Width(const QString& text) {
        double w = 0.0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u > 0xFF) return Metrics->horizontalAdvance(text);
            if (Advance[u] < 0) Advance[u] = Metrics->horizontalAdvance(c);
            w += Advance[u];
        }
        return w;
    }
};

QPageLayout LayoutOf(const TPreparedPage& page) {
    const bool landscape = page.PaperWidth > page.PaperHeight;
    const QSizeF portrait =
        landscape ? QSizeF(page.PaperHeight, page.PaperWidth) : QSizeF(page.PaperWidth, page.PaperHeight);
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

void RenderReportPage(QPainter& painter, const TPreparedReport& report, int index, double dpi) {
    const TPreparedPage& page = report.Pages.at(static_cast<std::size_t>(index));
    const double k = dpi / MmPerInch; // device pixels per mm
    const double gapX = GapXInches * dpi, gapY = GapYInches * dpi;
    std::vector<TMemoStyle> styles(report.Memos.size());
    const TMemoStyle* current = nullptr; // whose font and pen the painter holds

    for (const TPreparedItem& item : page.Items) {
        const TPreparedMemo& memo = report.Memos[item.Memo];
        TMemoStyle& style = styles[item.Memo];
        const QRectF box((item.BandLeft + memo.Left) * k, (item.BandTop + memo.Top) * k, memo.Width * k,
                         memo.Height * k);

        if (memo.FillColor) painter.fillRect(box, ToColor(*memo.FillColor));
        if (!item.Text.isEmpty()) {
            if (!style.Built) {
                style.Font = ToFont(memo.Font);
                style.Metrics = std::make_unique<QFontMetricsF>(style.Font, painter.device());
                style.Color = ToColor(memo.Font.Color);
                std::fill(std::begin(style.Advance), std::end(style.Advance), -1.0);
                style.Built = true;
            }
            const QFontMetricsF& fm = *style.Metrics;
            const QRectF inner = box.adjusted(gapX, gapY, -gapX, -gapY);
            const double width = style.Width(item.Text);
            double x = inner.left();
            if (memo.HAlign == THAlign::Center)
                x = inner.center().x() - width / 2.0;
            else if (memo.HAlign == THAlign::Right)
                x = inner.right() - width;
            double y = inner.top() + fm.ascent();
            if (memo.VAlign == TVAlign::Center)
                y = inner.center().y() + (fm.ascent() - fm.descent()) / 2.0;
            else if (memo.VAlign == TVAlign::Bottom)
                y = inner.bottom() - fm.descent();

            if (current == nullptr || current->Font != style.Font || current->Color != style.Color) {
                painter.setFont(style.Font);
                painter.setPen(style.Color);
            }
            current = &style;
            const bool clip = !memo.AutoWidth && width > inner.width();
            if (clip) {
                painter.save();
                painter.setClipRect(box, Qt::IntersectClip);
            }
            painter.drawText(QPointF(x, y), item.Text);
            if (clip) painter.restore();
        }
        const double lineUnit = dpi / 96.0; // frame widths are screen pixels
        const double boxWidth = memo.AutoWidth && !item.Text.isEmpty()
                                    ? std::max(box.width(), (style.Metrics ? style.Width(item.Text) : 0.0) + 2 * gapX)
                                    : box.width();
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

QImage RenderReportPageImage(const TPreparedReport& report, int index, double dpi) {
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
    RenderReportPage(painter, report, index, dpi);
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
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int i = first - 1; i < last; ++i) {
        if (i > first - 1) {
            printer.setPageLayout(LayoutOf(report.Pages[static_cast<std::size_t>(i)]));
            printer.newPage();
        }
        RenderReportPage(painter, report, i, printer.resolution());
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
