#include "screen/QtNoise.h"

#include <QString>
#include <QtGlobal>
#include <cstring>

namespace kalvo {

namespace {

constexpr const char* NoiseTexts[] = {
    "XDG_RUNTIME_DIR not set",
    "does not support propagateSizeHints",
    "Cannot be used on non-native printers",
};

// The handler before ours; the filter is process-wide, as Qt's handler is.
QtMessageHandler& PreviousHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg && IsQtNoise(message.toUtf8().constData())) return;
    // Qt hands back its default handler when none was installed, so there is always one.
    if (QtMessageHandler previous = PreviousHandler()) previous(type, context, message);
}

} // namespace

bool IsQtNoise(const char* message) {
    if (message == nullptr) return false;
    for (const char* noise : NoiseTexts)
        if (std::strstr(message, noise) != nullptr) return true;
    return false;
}

void QuietQtNoise() {
    const QtMessageHandler previous = qInstallMessageHandler(FilterMessage);
    if (previous != FilterMessage) PreviousHandler() = previous;
}

} // namespace kalvo
