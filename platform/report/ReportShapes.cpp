/*
 * Builds the two kinds of shape and paints a list of them in order, so a later shape covers an
 * earlier one where they overlap. Both kinds keep their geometry in the same point vector, and the
 * painter looks at the kind first to know how to read it.
 */
#include "platform/report/ReportShapes.h"

#include <QPainter>
#include <QPolygonF>

namespace kalvo {

TReportShape TReportShape::Rect(double left, double top, double width, double height, std::uint32_t color) {
    TReportShape shape;
    shape.Kind = TShapeKind::FilledRect;
    shape.Color = color;
    shape.Points = {{static_cast<float>(left), static_cast<float>(top)},
                    {static_cast<float>(width), static_cast<float>(height)}};
    return shape;
}

TReportShape TReportShape::Line(std::vector<TShapePoint> points, double width, std::uint32_t color) {
    TReportShape shape;
    shape.Kind = TShapeKind::Polyline;
    shape.Color = color;
    shape.LineWidth = static_cast<float>(width);
    shape.Points = std::move(points);
    return shape;
}

void PaintReportShapes(QPainter& painter, const std::vector<TReportShape>& shapes, double k, double dx, double dy) {
    painter.save();
    for (const TReportShape& shape : shapes) {
        const QColor color(static_cast<int>((shape.Color >> 16) & 0xFF), static_cast<int>((shape.Color >> 8) & 0xFF),
                           static_cast<int>(shape.Color & 0xFF));
        if (shape.Kind == TShapeKind::FilledRect) {
            // A rectangle needs both points because the next lines index them; one with fewer is
            // skipped and the rest still paint.
            if (shape.Points.size() < 2) continue;
            const TShapePoint& at = shape.Points[0];
            const TShapePoint& size = shape.Points[1];
            // Only the corner takes the offset, the size is just scaled: with k = 4 and dx = 10, a
            // rectangle at X = 2 and 5 wide covers 18 to 38.
            painter.fillRect(QRectF(at.X * k + dx, at.Y * k + dy, size.X * k, size.Y * k), color);
            continue;
        }
        QPolygonF line;
        line.reserve(static_cast<int>(shape.Points.size()));
        for (const TShapePoint& p : shape.Points) line << QPointF(p.X * k + dx, p.Y * k + dy);
        QPen pen(color);
        pen.setWidthF(shape.LineWidth * k);
        // A flat cap ends the stroke exactly at its last point, so a short tick is not lengthened
        // by half the pen's width.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
    }
    painter.restore();
}

} // namespace kalvo
