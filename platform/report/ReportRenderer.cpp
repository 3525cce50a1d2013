/*
 * Paints prepared report pages through a QPainter, as screen images or on a printer, and passes
 * PDF export on to a separate writer with its options filled in. Both painting routes end in
 * PaintPage, which takes the text positions from a TReportTextLayout, draws the page's shapes
 * first and then each item's fill, text and frame lines over them. Screen images fill glyph
 * outlines at the layout's advances, while the printer receives real text. Page measures are in
 * millimetres and are scaled by the dpi given. Callers painting several pages should share one
 * layout, since a null one is built anew for each page.
 */
#include "platform/report/ReportRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QRawFont>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/report/ReportErrors.h"
#include "platform/report/ReportPdfWriter.h"
#include "platform/report/ReportShapes.h"

namespace kalvo {

namespace {

constexpr double MmPerInch = 25.4;

// Colours are 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0. The top byte is ignored.
QColor ToColor(std::uint32_t rgb) {
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

// The face of a placement at a size, as the painter draws it: unhinted and without kerning, so its
// advances are the ones the layout measured.
QFont DrawingFont(const TFaceMetrics& face, double size) {
    QFont font(face.Family);
    // A point size is scaled by the paint device's own resolution, while positions are scaled by
    // the caller's dpi. The two must agree, or the text no longer fits its places.
    font.setPointSizeF(size);
    font.setBold(face.Bold);
    font.setItalic(face.Italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The glyphs' unhinted outlines of the faces a page uses, at an em of OutlineEm pixels, taken as they
// are first drawn.
constexpr double OutlineEm = 1000.0;

// Faces are keyed by the address of their metrics, so the layout that owns them must stay alive
// while this cache is in use. Returned references stay valid as more glyphs are added, because
// unordered_map does not move its elements.
class TGlyphOutlines {
public:
    const QPainterPath& Of(const TFaceMetrics& face, QStringView character) {
        auto found = FFaces.find(&face);
        if (found == FFaces.end()) {
            QFont font(face.Family);
            font.setPixelSize(static_cast<int>(OutlineEm));
            font.setBold(face.Bold);
            font.setItalic(face.Italic);
            font.setKerning(false);
            font.setHintingPreference(QFont::PreferNoHinting);
            found = FFaces.emplace(&face, TFace{QRawFont::fromFont(font), {}}).first;
        }
        TFace& f = found->second;
        const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character[0], character[1])
                                                    : static_cast<char32_t>(character[0].unicode());
        auto glyph = f.Glyphs.find(code);
        if (glyph == f.Glyphs.end()) {
            QPainterPath path;
            const QVector<quint32> indexes = f.Font.glyphIndexesForString(character.toString());
            // Index 0 is the font's missing-glyph entry. Such a character is stored with an empty
            // path, so it is looked up once and draws nothing.
            if (!indexes.isEmpty() && indexes.front() != 0) path = f.Font.pathForGlyph(indexes.front());
            glyph = f.Glyphs.emplace(code, std::move(path)).first;
        }
        return glyph->second;
    }

private:
    struct TFace {
        QRawFont Font;
        std::unordered_map<char32_t, QPainterPath> Glyphs;
    };
    std::unordered_map<const TFaceMetrics*, TFace> FFaces;
};

// The shown characters of a placement as one outline, each glyph at the advance the layout gave it:
// the screen's font engine would set them at advances of its own (hinted, or each glyph rounded to a
// whole pixel with its shape fitted to the pixels there), which spreads a figure's digits unevenly at
// small sizes and lets a text creep past the end the layout gave it.
QPainterPath TextOutline(TGlyphOutlines& outlines, const TFaceMetrics& face, QStringView text,
                         const TTextPlacement& place, double k, double dpi) {
    QPainterPath path;
    // The default odd-even rule would leave holes where neighbouring glyphs, or parts of one
    // glyph, overlap.
    path.setFillRule(Qt::WindingFill);
    // Points become pixels and then a fraction of the outline's em: 12 points at 96 dpi are 16
    // pixels, so the scale is 0.016.
    const double scale = place.Size * dpi / 72.0 / OutlineEm;
    const double baseline = place.Baseline * k;
    double x = place.X * k;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character and moves on by two units; a lone surrogate is taken
        // by itself.
        const qsizetype step = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QStringView character = text.mid(i, step);
        const QPainterPath& glyph = outlines.Of(face, character);
        if (!glyph.isEmpty()) path.addPath(QTransform(scale, 0, 0, scale, x, baseline).map(glyph));
        // The advance is added even when nothing was drawn, so spaces and missing glyphs keep
        // their room.
        x += face.Width(character, place.Size) * k;
        i += step;
    }
    return path;
}

// QPageSize is given in portrait and the orientation turns it: a page 297 mm wide and 210 mm high
// becomes 210 x 297 with Landscape. Margins are zero because the page's coordinates already start
// at the paper's edge.
QPageLayout LayoutOf(const TPreparedPage& page) {
    const bool landscape = page.PaperWidth > page.PaperHeight;
    const QSizeF portrait =
        landscape ? QSizeF(page.PaperHeight, page.PaperWidth) : QSizeF(page.PaperWidth, page.PaperHeight);
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

} // namespace

namespace {

// `outlines` set: texts are filled as glyph outlines (screen images); otherwise drawn as text, which
// the printer keeps as text.
void PaintPage(QPainter& painter, const TPreparedReport& report, int index, double dpi, const TReportTextLayout* layout,
               TGlyphOutlines* outlines) {
    std::optional<TReportTextLayout> own;
    if (layout == nullptr) layout = &own.emplace(report);
    // at() throws std::out_of_range for an index outside the report. The placements below run
    // parallel to page.Items, one for each item in the same order.
    const TPreparedPage& page = report.Pages.at(static_cast<std::size_t>(index));
    const std::vector<TTextPlacement> placements = layout->Place(page);
    const double k = dpi / MmPerInch; // device pixels per mm
    const double gapX = MemoGapX * k;
    const TFaceMetrics* currentFace = nullptr; // what the painter holds
    double currentSize = 0.0;
    // No 0xRRGGBB colour has this value, so the first text always sets the pen; the null face does
    // the same for the font.
    std::uint32_t currentColor = 0xFFFFFFFF;

    PaintReportShapes(painter, page.Shapes, k);
    for (std::size_t i = 0; i < page.Items.size(); ++i) {
        const TPreparedItem& item = page.Items[i];
        const TTextPlacement& place = placements[i];
        const TPreparedMemo& memo = report.Memos[item.Memo];
        // Memo positions are relative to their band, so the band's offset on the page is added
        // before scaling.
        const QRectF box((item.BandLeft + memo.Left) * k, (item.BandTop + memo.Top) * k, memo.Width * k,
                         memo.Height * k);

        if (memo.FillColor) painter.fillRect(box, ToColor(*memo.FillColor));
        if (place.Length > 0 && outlines != nullptr) {
            const TFaceMetrics& face = layout->FaceOf(item.Memo);
            painter.fillPath(TextOutline(*outlines, face, QStringView(item.Text).left(place.Length), place, k, dpi),
                             ToColor(memo.Font.Color));
        } else if (place.Length > 0) {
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
        // A frame of width 1 is 1 pixel at 96 dpi and 6.25 dots at 600 dpi, so it keeps its
        // thickness on paper.
        const double lineUnit = dpi / 96.0; // frame widths are screen pixels
        // With AutoWidth the frame lines reach past the box when the text plus a gap on each side
        // is wider; they never get shorter than the box. The fill above keeps the box's own width.
        const double boxWidth =
            memo.AutoWidth && place.Length > 0 ? std::max(box.width(), place.Width * k + 2 * gapX) : box.width();
        if (memo.Frame.TopWidth > 0) {
            // The line is centred on the edge: 2 pixels wide at a top of 100, it covers 99 to 101.
            const double w = memo.Frame.TopWidth * lineUnit;
            painter.fillRect(QRectF(box.left(), box.top() - w / 2, boxWidth, w), ToColor(memo.Frame.Color));
        }
        if (memo.Frame.BottomWidth > 0) {
            const double w = memo.Frame.BottomWidth * lineUnit;
            painter.fillRect(QRectF(box.left(), box.bottom() - w / 2, boxWidth, w), ToColor(memo.Frame.Color));
        }
    }
}

} // namespace

void RenderReportPage(QPainter& painter, const TPreparedReport& report, int index, double dpi,
                      const TReportTextLayout* layout) {
    PaintPage(painter, report, index, dpi, layout, nullptr);
}

QImage RenderReportPageImage(const TPreparedReport& report, int index, double dpi, const TReportTextLayout* layout) {
    const TPreparedPage& page = report.Pages.at(static_cast<std::size_t>(index));
    // A4 paper, 210 x 297 mm, at 96 dpi gives 794 x 1123 pixels.
    const QSize size(qRound(page.PaperWidth * dpi / MmPerInch), qRound(page.PaperHeight * dpi / MmPerInch));
    QImage image(size, QImage::Format_RGB32);
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds undefined pixels, so the paper's white has to be laid down before
    // painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The cache lasts for this one image, so its face addresses are not reused with another
    // layout.
    TGlyphOutlines outlines;
    PaintPage(painter, report, index, dpi, layout, &outlines);
    return image;
}

// Returns false only when the painter cannot start on the printer. An empty report, or a range
// with no page in it, counts as done.
bool PrintReport(const TPreparedReport& report, QPrinter& printer) {
    if (report.Pages.empty()) return true;
    int first = 1, last = report.PageCount();
    // Printer pages count from 1 and 0 means no limit. For 10 pages and a range of 3 to 20, first
    // is 3 and last is 10, so indexes 2 to 9 are printed.
    if (printer.fromPage() > 0) first = std::max(first, printer.fromPage());
    if (printer.toPage() > 0) last = std::min(last, printer.toPage());
    if (first > last) return true;
    // Puts the origin at the paper's corner instead of the printable area's, which is where page
    // positions are measured from.
    printer.setFullPage(true);
    printer.setPageLayout(LayoutOf(report.Pages[static_cast<std::size_t>(first - 1)]));
    const TReportTextLayout layout(report);
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int i = first - 1; i < last; ++i) {
        if (i > first - 1) {
            // The layout has to be set before newPage(), as it applies from the next page on; this
            // lets portrait and landscape pages mix in one job.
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
    // A title or creator set on the filter wins; when empty, the report's own is written. The
    // writer receives the progress callback unchanged.
    options.Title = Title.empty() ? report.Title : Title;
    options.Creator = Creator.empty() ? report.Creator : Creator;
    options.Compressed = Compressed;
    options.PrintScaling = PrintScaling;
    WriteReportPdf(report, path, options, progress);
}

} // namespace kalvo
