/*
 * Turns a chart model into shapes and text boxes in the units of the target box. DrawAbcChart
 * first takes the style's margins off the box to get the plot rectangle; the builder reads that
 * rectangle from the same output object it appends to, so it must be set before any step runs. The
 * steps follow the painting order: regions at the back, then bars, the cumulative line and the
 * axes. Across the plot a position is a fraction of the product count; heights are measured up
 * from the bottom edge.
 */
#include "screen/AbcChartDrawing.h"

#include <algorithm>
#include <cmath>

namespace kalvo {

// The values are positional and follow the field order of TAbcChartStyle: left, right, top and
// bottom margin, label height, character width, line, axis and tick sizes, bar gap. A field
// inserted there shifts all that follow, here and in the screen style.
TAbcChartStyle AbcPaperStyle() { return {20.0, 14.0, 8.0, 10.0, 3.5, 1.45, 0.5, 0.25, 1.2, 0.15}; }

TAbcChartStyle AbcScreenStyle() { return {78.0, 50.0, 36.0, 36.0, 16.0, 7.0, 2.0, 1.0, 4.0, 1.0}; }

// Rounds down, so 600.7 units at 1.0 a bar give 600, and never returns less than 1, even when the
// margins leave no width.
int AbcChartBarRoom(double plotWidth, double unitsPerBar) {
    return std::max(1, static_cast<int>(std::floor(plotWidth / unitsPerBar)));
}

namespace {

class TBuilder {
public:
    TBuilder(const TAbcChartModel& model, const TAbcChartStyle& style, TAbcChartDrawing& out)
        : FModel(model), FStyle(style), FOut(out) {}

    double X(double fraction) const { return FOut.PlotLeft + fraction * FOut.PlotWidth; }
    double Bottom() const { return FOut.PlotTop + FOut.PlotHeight; }

    void Regions() {
        // C runs to the right edge as soon as there are products; without any its end is 0 and it
        // gets no rectangle.
        const double ends[3] = {FModel.EndA, FModel.EndB, FModel.Products > 0 ? 1.0 : 0.0};
        double start = 0.0;
        for (int c = 0; c < 3; ++c) {
            if (ends[c] > start)
                Add(TReportShape::Rect(X(start), FOut.PlotTop, (ends[c] - start) * FOut.PlotWidth, FOut.PlotHeight,
                                       AbcRegionColors[c]));
            // A class that ends where the one before it ended adds nothing, and the maximum keeps
            // the next region from starting further left.
            start = std::max(start, ends[c]);
        }
    }

    void Bars() {
        int first = 0;
        for (std::size_t b = 0; b < FModel.Bars.size(); ++b) {
            // BarEnd holds running product counts, so a bar spans from the previous end to its
            // own. With 200 products and ends 50 and 100, the second bar covers 25 % to 50 % of
            // the plot's width.
            const int end = FModel.BarEnd[b];
            double left = X(static_cast<double>(first) / FModel.Products);
            double width = X(static_cast<double>(end) / FModel.Products) - left;
            // A gap shows between bars only where they are wide enough to keep a body.
            if (width > 4 * FStyle.BarGap) {
                // Half the gap comes off each side, so two wide neighbours stand one full gap
                // apart. With a gap of 1, a bar 10 wide shrinks to 9, while one 4 wide keeps its
                // full width and touches its neighbours.
                left += FStyle.BarGap / 2;
                width -= FStyle.BarGap;
            }
            const double height = FModel.Bars[b] / FModel.ValueMax * FOut.PlotHeight;
            if (height > 0) Add(TReportShape::Rect(left, Bottom() - height, width, height, AbcBarColor));
            first = end;
        }
    }

    void Line() {
        if (FModel.Products == 0) return;
        // The curve starts at the bottom left, no products and no share. Each further point sits
        // at its bar's right edge, because the cumulative share there includes the whole bar.
        std::vector<TShapePoint> points{Point(FOut.PlotLeft, Bottom())};
        for (std::size_t b = 0; b < FModel.Bars.size(); ++b)
            points.push_back(Point(X(static_cast<double>(FModel.BarEnd[b]) / FModel.Products),
                                   Bottom() - FModel.Cumulative[b] * FOut.PlotHeight));
        Add(TReportShape::Line(std::move(points), FStyle.LineWidth, AbcLineColor));
    }

    void Axes(const std::string& valueName, const TFormatSettings& fs) {
        const double right = FOut.PlotLeft + FOut.PlotWidth;
        // One open polyline down the left side, along the base and up the right side; the top has
        // no line.
        Add(TReportShape::Line({Point(FOut.PlotLeft, FOut.PlotTop), Point(FOut.PlotLeft, Bottom()),
                                Point(right, Bottom()), Point(right, FOut.PlotTop)},
                               FStyle.AxisWidth, AbcAxisColor));
        const double h = FStyle.LabelHeight;
        for (double tick : FModel.ValueTicks) {
            const double y = Bottom() - tick / FModel.ValueMax * FOut.PlotHeight;
            Add(TReportShape::Line({Point(FOut.PlotLeft - FStyle.TickLength, y), Point(FOut.PlotLeft, y)},
                                   FStyle.AxisWidth, AbcAxisColor));
            // The box starts at the outer edge of the margin and ends one TickLength before the
            // tick, so right-aligned figures never touch it. Taking half the height off y centres
            // the box on the tick.
            Label(FOut.PlotLeft - FStyle.MarginLeft, y - h / 2, FStyle.MarginLeft - 2 * FStyle.TickLength, h,
                  AbcAxisLabel(tick, fs), THAlign::Right);
        }
        for (int percent = 0; percent <= 100; percent += 20) {
            const double y = Bottom() - percent / 100.0 * FOut.PlotHeight;
            Add(TReportShape::Line({Point(right, y), Point(right + FStyle.TickLength, y)}, FStyle.AxisWidth,
                                   AbcAxisColor));
            Label(right + 2 * FStyle.TickLength, y - h / 2, FStyle.MarginRight - 2 * FStyle.TickLength, h,
                  AbcPercentLabel(percent, fs), THAlign::Left);
        }
        // Along the bottom: the product counts where A and B end and the last product.
        const int counts[3] = {FModel.CountA, FModel.CountA + FModel.CountB, FModel.Products};
        // Right edge of the last count label placed; it starts far to the left so that the first
        // label always passes the overlap test.
        double taken = FOut.PlotLeft - 1e9;
        for (int c = 0; c < 3 && FModel.Products > 0; ++c) {
            const double x = X(static_cast<double>(counts[c]) / FModel.Products);
            const std::string text = FormatFloat("#,##0", counts[c], fs);
            // One character more than the text, as a blank between neighbours: a five-character
            // count takes six widths, 42 pixels in the screen style.
            const double width = (text.size() + 1) * FStyle.CharWidth;
            // Leaves out a label that would run into the one before it, and an A or B end equal to
            // the total, whose place belongs to the last count. The counts go from left to right,
            // so in a collision the left one stays, even against the total.
            if (x - width / 2 < taken || (c < 2 && counts[c] == FModel.Products)) continue;
            Add(TReportShape::Line({Point(x, Bottom()), Point(x, Bottom() + FStyle.TickLength)}, FStyle.AxisWidth,
                                   AbcAxisColor));
            Label(x - width / 2, Bottom() + FStyle.TickLength, width, h, text, THAlign::Center);
            taken = x + width / 2;
        }
        Label(FOut.PlotLeft, Bottom() + FStyle.TickLength + h, FOut.PlotWidth, h, "Produtos", THAlign::Center);
        // Each axis caption takes its own margin plus a third of the plot, which leaves the middle
        // third free between the two.
        Label(FOut.PlotLeft - FStyle.MarginLeft, FOut.PlotTop - FStyle.MarginTop,
              FStyle.MarginLeft + FOut.PlotWidth / 3, h, valueName, THAlign::Left, true);
        Label(right - FOut.PlotWidth / 3, FOut.PlotTop - FStyle.MarginTop, FOut.PlotWidth / 3 + FStyle.MarginRight, h,
              "% acumulado", THAlign::Right, true);
    }

    void ClassLetters() {
        const double ends[3] = {FModel.EndA, FModel.EndB, 1.0};
        double start = 0.0;
        for (int c = 0; c < 3 && FModel.Products > 0; ++c) {
            const double width = (ends[c] - start) * FOut.PlotWidth;
            // A region narrower than two characters gets no letter, but start still moves on
            // below, so the next letter is centred over its own region.
            if (width >= 2 * FStyle.CharWidth)
                Label(X(start), FOut.PlotTop - FStyle.LabelHeight, width, FStyle.LabelHeight,
                      std::string(1, static_cast<char>('A' + c)), THAlign::Center, true);
            start = ends[c];
        }
    }

private:
    static TShapePoint Point(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }
    void Add(TReportShape shape) { FOut.Shapes.push_back(std::move(shape)); }
    void Label(double left, double top, double width, double height, std::string text, THAlign align,
               bool bold = false) {
        FOut.Labels.push_back({left, top, width, height, std::move(text), align, bold});
    }

    const TAbcChartModel& FModel;
    const TAbcChartStyle& FStyle;
    TAbcChartDrawing& FOut;
};

} // namespace

TAbcChartDrawing DrawAbcChart(const TAbcChartModel& model, const std::string& valueName, double left, double top,
                              double width, double height, const TAbcChartStyle& style, const TFormatSettings& fs) {
    TAbcChartDrawing out;
    out.PlotLeft = left + style.MarginLeft;
    out.PlotTop = top + style.MarginTop;
    // At least one unit each way, so a box smaller than its margins still gives a plot of positive
    // size.
    out.PlotWidth = std::max(1.0, width - style.MarginLeft - style.MarginRight);
    out.PlotHeight = std::max(1.0, height - style.MarginTop - style.MarginBottom);
    TBuilder builder(model, style, out);
    builder.Regions();
    builder.Bars();
    builder.Line();
    builder.Axes(valueName, fs);
    builder.ClassLetters();
    return out;
}

} // namespace kalvo
