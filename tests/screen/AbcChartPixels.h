#pragma once
// What the pixels of a drawn ABC chart show, in a plot rectangle given in pixels: the height of the
// bars column by column, the height of the cumulative line, and the region colour along a row; and
// the checks the screen, the printed page and the Windows build make of them.
#include <gtest/gtest.h>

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

// Bars that never grow to the right, a line that never falls and ends at the plot's top, and the
// shading changing colour where the summary's counts put the ends of A and B.
inline void ExpectParetoChart(const QImage& image, const QRectF& plot, int products, int countA, int countB,
                              double firstBarShare, const char* where) {
    SCOPED_TRACE(where);
    const TChartColumns columns = MeasureChart(image, plot);
    ASSERT_GT(columns.X.size(), 10u);
    double lastBar = 1e9, lastLine = -1;
    int bars = 0;
    for (std::size_t i = 0; i < columns.X.size(); ++i) {
        // Where the line runs over a bar's top it hides it (the steeper the line, the more of it): such a
        // column says nothing of the bar.
        const bool hidden = columns.Line[i] >= columns.Bar[i] - 1 && columns.Line[i] < columns.Bar[i] + 20;
        if (columns.Bar[i] > 0 && !hidden) {
            EXPECT_LE(columns.Bar[i], lastBar + 1.5) << "x " << columns.X[i];
            lastBar = columns.Bar[i];
            ++bars;
        }
        if (columns.Line[i] >= 0) {
            EXPECT_GE(columns.Line[i], lastLine - 1.5) << "x " << columns.X[i];
            lastLine = columns.Line[i];
        }
    }
    EXPECT_GT(bars, 10);
    EXPECT_NEAR(columns.Bar.front(), firstBarShare * plot.height(), 3.0);
    EXPECT_NEAR(lastLine, plot.height(), 3.0); // 100 % at the plot's top
    const int row = static_cast<int>(plot.top()) + 4;
    const double endA = plot.left() + plot.width() * countA / products;
    const double endB = plot.left() + plot.width() * (countA + countB) / products;
    for (const auto& [x, color] : {std::pair{endA - 4, AbcRegionColors[0]}, std::pair{endA + 4, AbcRegionColors[1]},
                                   std::pair{endB - 4, AbcRegionColors[1]}, std::pair{endB + 4, AbcRegionColors[2]}})
        EXPECT_TRUE(NearColor(image.pixelColor(static_cast<int>(x), row), color, 8))
            << "x " << x << " " << image.pixelColor(static_cast<int>(x), row).name().toStdString();
}

} // namespace kalvo::screentest
