#pragma once
// The paper of the preview's shown page on a grey desk. It asks its source for the page image when it
// paints, marks the find match over it, and turns Ctrl+wheel into zoom steps for the preview.
#include <functional>

#include <QRectF>
#include <QWidget>

namespace kalvo {

class TReportPageView : public QWidget {
public:
    static constexpr int PaperMargin = 12; // grey border around the paper, in screen pixels

    TReportPageView(std::function<const QImage*()> image, QWidget* parent);
    void SetPaperSize(QSize size);
    // The find match on the paper, in the view's pixels; an empty rectangle marks nothing.
    void SetHighlight(const QRectF& rect);
    QRectF Highlight() const { return FHighlight; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<const QImage*()> FImage;
    QSize FPaperSize;
    QRectF FHighlight;
};

} // namespace kalvo
