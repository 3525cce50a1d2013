// Qt's harmless warnings stay off standard error; every other message still reaches the handler
// that was in place before the filter.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "screen/QtNoise.h"

namespace kalvo {
namespace {

QStringList& Recorded() {
    static QStringList lines;
    return lines;
}

void Record(QtMsgType, const QMessageLogContext&, const QString& message) { Recorded() << message; }

TEST(QtNoise, DropsQtsHarmlessWarningsAndPassesEveryOtherMessage) {
    const QtMessageHandler original = qInstallMessageHandler(Record);
    QuietQtNoise();
    QuietQtNoise(); // a second call keeps one filter, not a loop through itself
    Recorded().clear();
    qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'");
    qWarning("This plugin does not support propagateSizeHints()");
    qWarning("QPageSetupDialog: Cannot be used on non-native printers");
    qWarning("QPainter::begin: Paint device returned engine == 0, type: 3");
    qCritical("Não foi possível abrir o banco de dados");
    qInstallMessageHandler(original);
    EXPECT_EQ(Recorded(), (QStringList{"QPainter::begin: Paint device returned engine == 0, type: 3",
                                       QString::fromUtf8("Não foi possível abrir o banco de dados")}));
}

} // namespace
} // namespace kalvo
