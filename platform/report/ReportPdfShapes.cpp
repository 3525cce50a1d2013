/*
 * Turns a page's shapes into PDF path operators, flipping the y axis because shapes are measured
 * in mm down from the paper's top while PDF counts points up from the bottom. The colours and line
 * width last written are remembered within one call, so a run of like shapes states them once.
 */
#include "platform/report/ReportPdfShapes.h"

#include <charconv>

namespace kalvo {

namespace {

constexpr double PtPerMm = 72.0 / 25.4;

// Coordinates to a thousandth of a point, trailing zeros dropped.
void Number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    char* end = r.ptr;
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
    // A tiny negative value such as -0.0004 is trimmed to "-0" by now; it goes out as plain 0.
    if (end == buf + 2 && buf[0] == '-' && buf[1] == '0') {
        out += "0 ";
        return;
    }
    out.append(buf, end);
    out.push_back(' ');
}

void Color(std::string& out, std::uint32_t rgb, const char* op) {
    for (int shift : {16, 8, 0}) Number(out, ((rgb >> shift) & 0xFF) / 255.0);
    out += op;
    out.push_back('\n');
}

} // namespace

void WritePdfShapes(std::string& out, const std::vector<TReportShape>& shapes, double paperHeight) {
    const double height = paperHeight * PtPerMm;
    // Starting values outside the 24-bit colours and real widths, so that the first shape writes
    // its own.
    std::uint32_t fill = 0xFFFFFFFF, stroke = 0xFFFFFFFF;
    float width = -1.0f;
    for (const TReportShape& shape : shapes) {
        if (shape.Points.size() < 2) continue;
        if (shape.Kind == TShapeKind::FilledRect) {
            if (shape.Color != fill) Color(out, fill = shape.Color, "rg");
            const TShapePoint& at = shape.Points[0];
            const TShapePoint& size = shape.Points[1];
            Number(out, at.X * PtPerMm);
            // PDF wants the lower edge: on 297 mm paper a rectangle at y 10, 5 high, starts 282 mm
            // up.
            Number(out, height - (at.Y + size.Y) * PtPerMm);
            Number(out, size.X * PtPerMm);
            Number(out, size.Y * PtPerMm);
            out += "re f\n";
            continue;
        }
        if (shape.Color != stroke) Color(out, stroke = shape.Color, "RG");
        if (shape.LineWidth != width) {
            Number(out, (width = shape.LineWidth) * PtPerMm);
            out += "w 0 J 0 j\n";
        }
        for (std::size_t i = 0; i < shape.Points.size(); ++i) {
            Number(out, shape.Points[i].X * PtPerMm);
            Number(out, height - shape.Points[i].Y * PtPerMm);
            out += i == 0 ? "m\n" : "l\n";
        }
        out += "S\n";
    }
}

} // namespace kalvo
