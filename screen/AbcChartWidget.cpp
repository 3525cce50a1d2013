/*
 * Shows an ABC curve by caching one finished drawing and painting from it. Setting a curve or
 * resizing drops the cache; the next call to Drawing, from a paint or from outside, builds it
 * again for the current size, and repaints in between reuse it.
 */
#include "screen/AbcChartWidget.h"

#include <QPainter>

#include "platform/app/Application.h"

namespace kalvo {

TAbcChartWidget::TAbcChartWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AbcChart"));
    setMinimumSize(360, 220);
    // Makes Qt fill the widget with the palette's Window colour before paintEvent, which draws no
    // background itself.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void TAbcChartWidget::SetCurve(const TAbcCurve* curve) {
    FCurve = curve;
    // The drawing is a snapshot of the curve, so a curve changed in place must be set again to
    // show its new figures, even at the same address.
    FDrawing.reset();
    update();
}

const TAbcChartDrawing& TAbcChartWidget::Drawing() {
    if (!FDrawing) {
        const TAbcChartStyle style = AbcScreenStyle();
        // With no curve set, a default one stands in, so the same path still draws the axes and
        // captions.
        const TAbcCurve empty;
        const TAbcCurve& curve = FCurve ? *FCurve : empty;
        const double plotWidth = width() - style.MarginLeft - style.MarginRight;
        const TAbcChartModel model = AbcChartOf(curve, AbcChartBarRoom(plotWidth, 1.0));
        FDrawing =
            DrawAbcChart(model, AbcValueName(curve.By), 0, 0, width(), height(), style, Application().FormatSettings);
    }
    return *FDrawing;
}

void TAbcChartWidget::resizeEvent(QResizeEvent* event) {
    FDrawing.reset();
    QWidget::resizeEvent(event);
}

void TAbcChartWidget::paintEvent(QPaintEvent*) {
    const TAbcChartDrawing& drawing = Drawing();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintReportShapes(painter, drawing.Shapes, 1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    // The labels use the widget's own font, while their boxes come from the style's fixed sizes,
    // so the two must suit each other.
    QFont plain = font(), bold = font();
    bold.setBold(true);
    for (const TAbcChartLabel& label : drawing.Labels) {
        painter.setFont(label.Bold ? bold : plain);
        const Qt::Alignment align = (label.Align == THAlign::Left    ? Qt::AlignLeft
                                     : label.Align == THAlign::Right ? Qt::AlignRight
                                                                     : Qt::AlignHCenter) |
                                    Qt::AlignVCenter;
        painter.drawText(QRectF(label.Left, label.Top, label.Width, label.Height), static_cast<int>(align),
                         QString::fromStdString(label.Text));
    }
}

} // namespace kalvo
