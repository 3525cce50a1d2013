#pragma once
// The grid's title row, drawn by the module itself rather than by the platform's style, so that it
// looks the same on every build: the title's colours and font, the text centred and whole, and the
// sorted column's arrow in a space of its own at the title's right, pointing up for an ascending
// sort and down for a descending one (as file managers show it). The header's own sort indicator
// state (setSortIndicator) says which column and direction; the style never draws it.
#include <QColor>
#include <QHeaderView>

namespace kalvo {

class TDBGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TDBGridHeader(QWidget* parent = nullptr);

    void SetColors(const QColor& background, const QColor& text);

    // The arrow and the gap before it: a title is fitted with this much room beyond its text.
    static constexpr int ArrowWidth = 9;
    static constexpr int ArrowHeight = 5;
    static constexpr int ArrowGap = 4;
    static constexpr int ArrowRoom = ArrowWidth + ArrowGap;
    // Where the arrow goes in a title drawn in `section`; empty when the title is too narrow.
    static QRect ArrowRect(const QRect& section);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QColor FBackground{106, 106, 106};
    QColor FText{Qt::white};
};

} // namespace kalvo
