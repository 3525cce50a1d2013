#pragma once
// The screen's status bar: four panels side by side (200, 150, 200 and 50 px), dark and light
// blue gradients, splitters between them, and a progress bar with percentage in panel 1.
// Controls placed on the bar (the 90-day box and the "Calcular" button) sit above the panels.
#include <QFrame>
#include <QProgressBar>
#include <QVector>

namespace kalvo {

class TOfficeStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit TOfficeStatusBar(QWidget* parent = nullptr);

    static constexpr int PanelCount = 4;
    int PanelWidth(int index) const;
    // A panel, to place a control or a text on it (the screen's "Cancelado" sits on panel 0).
    QFrame* Panel(int index) const { return FPanels.value(index); }
    QProgressBar* Progress() const { return FProgress; }

    // The progress as the copy sets it. A maximum of 0 stays 0 here; the bar then shows an empty
    // 0 %, since Qt animates a 0..0 range as "busy".
    int ProgressMax() const { return FMax; }
    int ProgressPosition() const { return FPosition; }
    void SetProgressMax(int maximum);
    void SetProgressPosition(int position);

    // Colours of the office styler: light and dark panel gradients, border.
    static QString StyleSheet();

private:
    void ApplyProgress();

    // The bar's colour: lime below 70 %, yellow below 90 %, orange below 100 %, red when full.
    int FLevel = -1;
    QVector<QFrame*> FPanels;
    QProgressBar* FProgress = nullptr;
    int FMax = 100;
    int FPosition = 0;
};

} // namespace kalvo
