#pragma once
// What the pixels of a drawn ABC chart show, in a plot rectangle given in pixels: the height of the
// bars column by column, the height of the cumulative line, and the region colour along a row.
#include <QColor>
#include <QImage>
#include <QRectF>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "screen/AbcChartDrawing.h"

namespace kalvo::screentest {

inline bool NearColor(const QColor& seen, std::uint32_t rgb, int tolerance = 6) {
    return std::abs(seen.red() - static_cast<int>(rgb >> 16)) <= tolerance &&
           std::abs(seen.green() - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(seen.blue() - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

// A pixel mostly of a bar, or mostly of the line: the edges are blended with what lies under them,
// so the test is the hue, not the exact colour (the regions' shades are all near grey beside these).
inline bool BarPixel(const QColor& c) { return c.blue() - c.red() > 50; }
inline bool LinePixel(const QColor& c) { return c.red() - c.green() > 60 && c.red() - c.blue() > 60; }

struct TChartColumns {
    std::vector<int> X;       // columns measured
    std::vector<double> Bar;  // bar height in pixels from the plot's bottom (0: none)
    std::vector<double> Line; // line height in pixels from the plot's bottom (-1: not seen)
};

// Each column of the plot, its bar's top and its line's top pixel.
inline TChartColumns MeasureChart(const QImage& image, const QRectF& plot) {
    TChartColumns out;
    const int bottom = static_cast<int>(plot.bottom()) - 2; // above the axis
    for (int x = static_cast<int>(plot.left()) + 3; x < static_cast<int>(plot.right()) - 3; ++x) {
        double bar = 0, line = -1;
        for (int y = static_cast<int>(plot.top()) - 2; y <= bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (bar == 0 && BarPixel(c)) bar = plot.bottom() - y;
            if (line < 0 && LinePixel(c)) line = plot.bottom() - y;
        }
        out.X.push_back(x);
        out.Bar.push_back(bar);
        out.Line.push_back(line);
    }
    return out;
}

} // namespace kalvo::screentest
