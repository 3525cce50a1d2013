/*
 * Filters the application's events and, while the figures are busy, turns an Esc key press into
 * RequestCancel and consumes it.
 */
#include "screen/EscapeCancel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "stock/StockFigures.h"

namespace kalvo {

TEscapeCancel::TEscapeCancel(QObject* parent, TStockFigures& figures) : QObject(parent), FFigures(figures) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TEscapeCancel::~TEscapeCancel() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TEscapeCancel::eventFilter(QObject* watched, QEvent* event) {
    // The type test must precede the cast to QKeyEvent. Application filters run before those of
    // single objects, so TFindBar does not see this Esc.
    if (event->type() != QEvent::KeyPress || !FFigures.Busy()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return QObject::eventFilter(watched, event);
    FFigures.RequestCancel();
    return true;
}

} // namespace kalvo
