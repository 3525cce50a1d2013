/*
 * Draws every title cell by hand: background, edge lines, the arrow of the sorted section, then
 * the title cut to the room left. ArrowRect settles the arrow's place before any text is laid out,
 * because the text rectangle shrinks to make way for it. Colours come from SetColors, titles from
 * the model, and the sorted section and direction from the header's own indicator state.
 */
#include "screen/DBGridHeader.h"

#include <QPainter>
#include <QPainterPath>

namespace kalvo {

namespace {

const QColor BorderColor(0xa0, 0xa0, 0xa0);
constexpr int TextMarginLeft = 3;
constexpr int TextMarginRight = 4;

} // namespace

TDBGridHeader::TDBGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void TDBGridHeader::SetColors(const QColor& background, const QColor& text) {
    FBackground = background;
    FText = text;
    // The header paints on its viewport, so the repaint has to be asked of the viewport.
    viewport()->update();
}

// In a section 100 px wide from x 0, right() is 99, so the arrow covers x 87 to 95. A 16 px
// section just holds it; at 15 px left would be 2, inside the text margin, and the result is a
// null rectangle: no arrow, and the text keeps its full width.
QRect TDBGridHeader::ArrowRect(const QRect& section) {
    const int right = section.right() - TextMarginRight;
    const int left = right - ArrowWidth + 1;
    if (left < section.left() + TextMarginLeft) return {};
    const int top = section.top() + (section.height() - ArrowHeight) / 2;
    return QRect(left, top, ArrowWidth, ArrowHeight);
}

void TDBGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    painter->save();
    painter->fillRect(rect, FBackground);
    painter->setPen(BorderColor);
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());

    QRect textRect = rect.adjusted(TextMarginLeft, 1, -TextMarginRight, -1);
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    const QRect arrow = sorted ? ArrowRect(rect) : QRect();
    if (!arrow.isNull()) {
        textRect.setRight(arrow.left() - ArrowGap);
        // Ascending: the point up, as the smallest value is at the top.
        const bool up = sortIndicatorOrder() == Qt::AscendingOrder;
        // QRect's bottom() and right() name the last pixel inside, so the path adds 1 to span the
        // arrow's full height and width.
        const QPointF tip(arrow.left() + arrow.width() / 2.0, up ? arrow.top() : arrow.bottom() + 1);
        const qreal base = up ? arrow.bottom() + 1 : arrow.top();
        QPainterPath triangle;
        triangle.moveTo(arrow.left(), base);
        triangle.lineTo(arrow.right() + 1, base);
        triangle.lineTo(tip);
        triangle.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->fillPath(triangle, FText);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }

    const QString title = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const QFontMetrics metrics(font());
    painter->setFont(font());
    painter->setPen(FText);
    painter->drawText(textRect, static_cast<int>(defaultAlignment() | Qt::AlignVCenter),
                      metrics.elidedText(title, Qt::ElideRight, textRect.width()));
    painter->restore();
}

} // namespace kalvo
