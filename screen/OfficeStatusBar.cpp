/*
 * Lays out four fixed panels from left to right and runs a coloured progress bar inside the second
 * one. The progress setters only store their number and then call ApplyProgress, which works out
 * range, value and colour from both numbers together. Maximum and position can therefore be set in
 * either order.
 */
#include "screen/OfficeStatusBar.h"

#include <QHBoxLayout>
#include <QVariant>
#include <array>

namespace kalvo {

namespace {
// Both arrays are indexed by panel number and must be changed together.
constexpr std::array<int, TOfficeStatusBar::PanelCount> PanelWidths = {200, 150, 200, 50};
constexpr std::array<bool, TOfficeStatusBar::PanelCount> PanelDark = {true, true, false, false};
} // namespace

TOfficeStatusBar::TOfficeStatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Status"));
    setFixedHeight(19);
    setStyleSheet(StyleSheet());
    int left = 0;
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The style sheet picks the gradient by this property, through its QFrame[dark="true"]
        // selectors. Qt does not restyle a widget that is already polished when such a property
        // changes, so it is set while the panel is being built.
        panel->setProperty("dark", QVariant(PanelDark[static_cast<std::size_t>(i)]));
        panel->setGeometry(left, 0, PanelWidths[static_cast<std::size_t>(i)], 19);
        // The running sum puts the left edges at 0, 200, 350 and 550.
        left += PanelWidths[static_cast<std::size_t>(i)];
        FPanels.push_back(panel);
    }
    FProgress = new QProgressBar(FPanels[1]);
    FProgress->setObjectName(QStringLiteral("StatusProgress"));
    FProgress->setTextVisible(true);
    FProgress->setFormat(QStringLiteral("%p%"));
    FProgress->setAlignment(Qt::AlignCenter);
    auto* layout = new QHBoxLayout(FPanels[1]);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(FProgress);
    // FLevel starts at -1, which matches no level, so this first call does set the colour.
    ApplyProgress();
}

// An index outside the panels gives 0.
int TOfficeStatusBar::PanelWidth(int index) const {
    return (index >= 0 && index < PanelCount) ? PanelWidths[static_cast<std::size_t>(index)] : 0;
}

void TOfficeStatusBar::SetProgressMax(int maximum) {
    FMax = maximum;
    ApplyProgress();
}

void TOfficeStatusBar::SetProgressPosition(int position) {
    FPosition = position;
    ApplyProgress();
}

void TOfficeStatusBar::ApplyProgress() {
    // Only the shown value is clamped; FPosition keeps what was set. Position 250 with maximum 200
    // shows as 200, and raising the maximum to 500 later shows the true 250.
    const int value = FMax > 0 ? qBound(0, FPosition, FMax) : 0;
    FProgress->setRange(0, FMax > 0 ? FMax : 1);
    FProgress->setValue(value);
    // The product is taken in 64 bits, as a position above about 21 million times 100 would
    // overflow an int. The division rounds down, so 199 of 200 is 99 % and still orange; red needs
    // the full value.
    const int percent = FMax > 0 ? static_cast<int>(static_cast<long long>(value) * 100 / FMax) : 0;
    const int level = percent < 70 ? 0 : percent < 90 ? 1 : percent < 100 ? 2 : 3;
    if (level == FLevel) return; // a new style sheet re-polishes the bar: only on a change of level
    FLevel = level;
    static const char* const colors[] = {"lime", "yellow", "rgb(255,169,83)", "red"};
    FProgress->setStyleSheet(
        QStringLiteral("QProgressBar#StatusProgress::chunk { background: %1; }").arg(QLatin1String(colors[level])));
}

QString TOfficeStatusBar::StyleSheet() {
    return QStringLiteral(
        "QFrame#Status { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(198,221,250), "
        "stop:1 rgb(130,169,226)); border-top: 1px solid rgb(136,174,228); }"
        "QFrame[dark=\"true\"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(85,131,211), "
        "stop:1 rgb(15,67,156)); color: white; border-right: 1px solid rgb(136,174,228); }"
        "QFrame[dark=\"false\"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(198,221,250), "
        "stop:1 rgb(130,169,226)); color: black; border-right: 1px solid rgb(136,174,228); }"
        "QProgressBar#StatusProgress { border: none; background: rgb(15,67,156); color: white; "
        "font-family: Arial; font-size: 10px; }"
        "QProgressBar#StatusProgress::chunk { background: lime; }");
}

} // namespace kalvo
