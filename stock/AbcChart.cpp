/*
 * Turns an ABC curve into the numbers a chart needs: class boundaries, a limited set of bars with
 * their cumulative values, and a value axis with round ticks. AbcChartOf groups the products into
 * runs in the curve's order, then scales the axis to the tallest bar through NiceStep. The label
 * functions format axis values and percentages with the caller's settings.
 */
#include "stock/AbcChart.h"

#include <algorithm>
#include <cmath>

namespace kalvo {

namespace {

// A round step (1, 2 or 5 times a power of ten) that divides `max` into about five parts.
double NiceStep(double max) {
    // Needs `max` above zero for the logarithm. 730 gives rough 146 and power 100, so the step is
    // 200.
    const double rough = max / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    return 10.0 * power;
}

} // namespace

TAbcChartModel AbcChartOf(const TAbcCurve& curve, int maxBars) {
    TAbcChartModel model;
    const auto n = static_cast<int>(curve.Items.size());
    model.Products = n;
    model.CountA = curve.Of(TAbcClass::A).Products;
    model.CountB = curve.Of(TAbcClass::B).Products;
    model.CountC = curve.Of(TAbcClass::C).Products;
    if (n > 0) {
        model.EndA = static_cast<double>(model.CountA) / n;
        model.EndB = static_cast<double>(model.CountA + model.CountB) / n;
    }
    // Never more bars than products, so no run is empty and `end - 1` is a valid index. Ten
    // products in four bars split at 2, 5 and 7.
    const int bars = std::min(n, std::max(maxBars, 1));
    model.Bars.reserve(static_cast<std::size_t>(bars));
    double largest = 0.0;
    for (int b = 0; b < bars; ++b) {
        // Runs of (almost) equal length: bar b holds products [first, end).
        const auto first = static_cast<int>(static_cast<long long>(b) * n / bars);
        const auto end = static_cast<int>(static_cast<long long>(b + 1) * n / bars);
        const double value = std::max(curve.Items[static_cast<std::size_t>(first)].Value, 0.0);
        model.Bars.push_back(value);
        model.BarEnd.push_back(end);
        model.Cumulative.push_back(curve.Items[static_cast<std::size_t>(end - 1)].Cumulative);
        largest = std::max(largest, value);
    }
    if (largest > 0.0) {
        const double step = NiceStep(largest);
        // The small subtraction stops rounding noise from adding a step to an exact multiple. 730
        // with step 200 tops out at 800.
        model.ValueMax = std::ceil(largest / step - 1e-9) * step;
        // The half step of slack keeps the top tick despite accumulated rounding.
        for (double tick = 0.0; tick <= model.ValueMax + step / 2; tick += step) model.ValueTicks.push_back(tick);
    } else {
        model.ValueMax = 1.0;
        model.ValueTicks = {0.0, 1.0};
    }
    return model;
}

std::string AbcAxisLabel(double value, const TFormatSettings& fs) {
    return FormatFloat(std::fabs(value) < 10.0 && value != std::floor(value) ? "#,##0.00" : "#,##0", value, fs);
}

std::string AbcPercentLabel(double percent, const TFormatSettings& fs) {
    return FormatFloat(percent == std::floor(percent) ? "0" : "0.0", percent, fs) + " %";
}

} // namespace kalvo
