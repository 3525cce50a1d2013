#pragma once
// The Pareto chart of the "Curva ABC" window: the chart drawing of an ABC curve at the widget's size,
// one bar a pixel at most, painted with the report engine's shape painter and the screen's font.
#include <QWidget>

#include <optional>

#include "screen/AbcChartDrawing.h"
#include "stock/AbcCurve.h"

namespace kalvo {

class TAbcChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit TAbcChartWidget(QWidget* parent = nullptr);

    // The curve shown; not owned, it must live while shown (nullptr: an empty chart).
    void SetCurve(const TAbcCurve* curve);
    // The drawing at the present size (the plot's place, for tests).
    const TAbcChartDrawing& Drawing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const TAbcCurve* FCurve = nullptr;
    std::optional<TAbcChartDrawing> FDrawing; // made again after a change of curve or size
};

} // namespace kalvo
