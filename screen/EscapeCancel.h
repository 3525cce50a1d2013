#pragma once
// Esc stops a "Calcular" under way: while the stock figures are busy, an Esc pressed anywhere in
// the application (the grid, a band box, the wait window) asks the run to stop instead of reaching
// its widget. Outside a run Esc goes where it always went.
#include <QObject>

namespace kalvo {

class TStockFigures;

class TEscapeCancel : public QObject {
public:
    // Watches the whole application until destroyed.
    TEscapeCancel(QObject* parent, TStockFigures& figures);
    ~TEscapeCancel() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TStockFigures& FFigures;
};

} // namespace kalvo
