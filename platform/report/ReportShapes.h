#pragma once
// Vector shapes of a report: filled rectangles and stroked polylines, the pieces a chart is drawn
// from. A band carries them in millimetres from its top-left corner; a prepared page holds them in
// millimetres from the paper's top-left corner. The preview and the printer paint them with
// QPainter, the PDF writer as path operators, so a chart stays vector on paper and in the file.
#include <cstdint>
#include <vector>

class QPainter;

namespace kalvo {

enum class TShapeKind : std::uint8_t {
    FilledRect, // Points[0] = top-left corner, Points[1] = width and height
    Polyline,   // stroked through every point, LineWidth wide
};

struct TShapePoint {
    float X = 0.0f, Y = 0.0f;
};

struct TReportShape {
    TShapeKind Kind = TShapeKind::FilledRect;
    std::uint32_t Color = 0x000000; // 0xRRGGBB
    float LineWidth = 0.0f;         // mm, polylines only
    std::vector<TShapePoint> Points;

    static TReportShape Rect(double left, double top, double width, double height, std::uint32_t color);
    static TReportShape Line(std::vector<TShapePoint> points, double width, std::uint32_t color);
};

// Paints `shapes` with coordinates scaled by `k` device pixels a millimetre and moved by (dx, dy)
// device pixels; the painter's pen and brush are left as they were.
void PaintReportShapes(QPainter& painter, const std::vector<TReportShape>& shapes, double k, double dx = 0.0,
                       double dy = 0.0);

} // namespace kalvo
