#pragma once
// The Pareto chart of an ABC curve as vector shapes and text boxes, in the units of the box it fills
// (millimetres on paper, pixels on the screen): the classes' regions shaded, a column per bar of the
// model, the cumulative share as a line on the 0-100 % axis at the right, the value axis at the left,
// the product counts where the classes end along the bottom and the letters A, B and C over their
// regions. The window paints it with the report engine's shape painter, the printout puts the shapes
// and the texts into a band, so screen and paper show one drawing.
#include <string>
#include <vector>

#include "platform/app/FormatSettings.h"
#include "platform/report/ReportShapes.h"
#include "platform/report/ReportTemplate.h"
#include "stock/AbcChart.h"

namespace kalvo {

inline constexpr std::uint32_t AbcRegionColors[3] = {0xDCEFDC, 0xFBF1C8, 0xF4DCDC}; // A, B, C
inline constexpr std::uint32_t AbcBarColor = 0x3C6EB4;
inline constexpr std::uint32_t AbcLineColor = 0xC82828;
inline constexpr std::uint32_t AbcAxisColor = 0x000000;

struct TAbcChartStyle {
    double MarginLeft, MarginRight, MarginTop, MarginBottom; // room for the labels around the plot
    double LabelHeight;                                      // a text box's height
    double CharWidth;                                        // a figure's width, to keep labels apart
    double LineWidth, AxisWidth, TickLength;
    double BarGap; // the gap between two bars wide enough to show one
};
TAbcChartStyle AbcPaperStyle();  // millimetres, for 7 pt labels
TAbcChartStyle AbcScreenStyle(); // pixels, for 11 px labels

struct TAbcChartLabel {
    double Left = 0.0, Top = 0.0, Width = 0.0, Height = 0.0;
    std::string Text;
    THAlign Align = THAlign::Center;
    bool Bold = false;
};

struct TAbcChartDrawing {
    double PlotLeft = 0.0, PlotTop = 0.0, PlotWidth = 0.0, PlotHeight = 0.0;
    std::vector<TReportShape> Shapes; // in painting order
    std::vector<TAbcChartLabel> Labels;
};

// The bars the plot of a box `width` wide has room for: one a unit (pixel or millimetre / 2).
int AbcChartBarRoom(double plotWidth, double unitsPerBar);

TAbcChartDrawing DrawAbcChart(const TAbcChartModel& model, const std::string& valueName, double left, double top,
                              double width, double height, const TAbcChartStyle& style, const TFormatSettings& fs);

} // namespace kalvo
