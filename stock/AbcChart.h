#pragma once
// What the Pareto chart of an ABC curve shows, free of any device: one bar per product in rank
// order (where products outnumber the bars there is room for, one bar per run of neighbours, as tall
// as the run's first and largest value), the cumulative share at the end of each bar, the value
// axis's scale, and where the classes end along the product axis. The screen and the printout draw
// the same model at their own sizes.
#include <string>
#include <vector>

#include "platform/app/FormatSettings.h"
#include "stock/AbcCurve.h"

namespace kalvo {

struct TAbcChartModel {
    int Products = 0;
    std::vector<double> Bars;       // value of each bar (0 for values of 0 or below)
    std::vector<int> BarEnd;        // products up to and including each bar
    std::vector<double> Cumulative; // share 0..1 reached at the end of each bar
    double ValueMax = 1.0;          // the value axis runs 0..ValueMax
    std::vector<double> ValueTicks; // 0 and the steps up to ValueMax
    // Fractions 0..1 of the product axis where class A ends and where class B ends.
    double EndA = 0.0, EndB = 0.0;
    int CountA = 0, CountB = 0, CountC = 0;
};

// `maxBars` is the room there is (at least 1).
TAbcChartModel AbcChartOf(const TAbcCurve& curve, int maxBars);

// A label of the value axis: whole numbers with thousands separators ("1.234.567" under pt_BR), two
// decimals for a step below 10 that is not whole.
std::string AbcAxisLabel(double value, const TFormatSettings& fs);
// "80 %"
std::string AbcPercentLabel(double percent, const TFormatSettings& fs);

} // namespace kalvo
