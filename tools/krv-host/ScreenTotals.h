#pragma once
// The screen's four totals as its labels show them, one line each ("Total Normal: 918.709,56"), for
// the hosts' --totals: caption label and value label side by side on the screen.
#include <QStringList>

class QWidget;

namespace kalvo {

// Empty when the widget is not the stock screen.
QStringList ScreenTotals(const QWidget& screen);

} // namespace kalvo
