/*
 * Hands out the linked-in entry points after adding the plugin folder to Qt's search paths.
 */
#include "Win32HostFixture.h"

#include <QCoreApplication>

#include "host/EntryPoints.h"

namespace kalvo::test {

TModuleEntries LinkedModule() {
    QCoreApplication::addLibraryPath(QStringLiteral(KALVO_DIST_PLUGINS));
    return {KalvoCallProcEntry, KalvoNewPositionEntry};
}

} // namespace kalvo::test
