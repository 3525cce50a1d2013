#include "tools/krv-host/ScreenTotals.h"

#include <QLabel>
#include <QWidget>
#include <utility>

namespace kalvo {

QStringList ScreenTotals(const QWidget& screen) {
    // (caption label, value label) in the order the screen shows them, top to bottom, then the sum.
    static const std::pair<const char*, const char*> Pairs[] = {
        {"Label8", "Label2"}, {"Label7", "Label3"}, {"Label6", "Label4"}, {"Label5", "Label9"}};
    QStringList lines;
    for (const auto& [captionName, valueName] : Pairs) {
        const auto* caption = screen.findChild<QLabel*>(QLatin1String(captionName));
        const auto* value = screen.findChild<QLabel*>(QLatin1String(valueName));
        if (!caption || !value) return {};
        lines << caption->text().trimmed() + QLatin1Char(' ') + value->text().trimmed();
    }
    return lines;
}

} // namespace kalvo
