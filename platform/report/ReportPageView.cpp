/*
 * Paints a page image with a shadow and an optional highlight on a grey background, fetching the
 * image from the callback at each paint and storing only the paper size and the highlight.
 */
#include "platform/report/ReportPageView.h"

#include <QPainter>

namespace kalvo {

TReportPageView::TReportPageView(std::function<const QImage*()> image, QWidget* parent)
    : QWidget(parent), FImage(std::move(image)) {}

// A paper of 600 x 800 makes a widget of 624 x 824. The highlight is not rescaled.
void TReportPageView::SetPaperSize(QSize size) {
    FPaperSize = size;
    setFixedSize(size + QSize(2 * PaperMargin, 2 * PaperMargin));
    update();
}

void TReportPageView::SetHighlight(const QRectF& rect) {
    FHighlight = rect;
    update();
}

void TReportPageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    const QImage* image = FPaperSize.isEmpty() ? nullptr : FImage();
    if (image == nullptr || image->isNull()) return;
    // The shadow goes first; the image then covers all but its right and bottom edges.
    p.fillRect(QRect(QPoint(PaperMargin + 3, PaperMargin + 3), FPaperSize), QColor(0x40, 0x40, 0x40));
    p.drawImage(QPoint(PaperMargin, PaperMargin), *image);
    if (!FHighlight.isEmpty()) {
        // Marker yellow under the text: the ink stays readable through it.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.fillRect(FHighlight.adjusted(-2, -1, 2, 1), QColor(0xFF, 0xE0, 0x00));
        // Back to normal drawing, or the outline would be multiplied too.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(QColor(0xE0, 0x80, 0x00), 1));
        p.drawRect(FHighlight.adjusted(-2, -1, 2, 1));
    }
}

} // namespace kalvo
