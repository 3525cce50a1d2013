#include "tools/common/ToolScreen.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace kalvo {

namespace {

// A message handler is a plain function, so what it needs lives here while one start runs.
struct THeld {
    QtMsgType Type;
    // A context cannot be copied: its parts are kept. The file, function and category names are
    // literals, which outlive the start.
    const char* File;
    int Line;
    const char* Function;
    const char* Category;
    QString Text;
};
std::mutex HeldLock;
std::string Tool;
QtMessageHandler Previous = nullptr;
std::vector<THeld> Held;
bool Holding = false;

void HoldOrEnd(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt gives up on its platform: nothing of the window can follow, and abort() would follow.
        std::fprintf(stderr, "%s: %s\n", Tool.c_str(), NoScreenText().c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    const std::lock_guard<std::mutex> lock(HeldLock);
    if (!Holding) {
        if (Previous) Previous(type, context, text);
        return;
    }
    Held.push_back({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

std::string NoScreenText() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    std::string where;
    if (!platform.isEmpty())
        where = "QT_QPA_PLATFORM=" + platform.toStdString();
    else if (!display.isEmpty())
        where = "DISPLAY=" + display.toStdString() + " não responde";
    else if (!qgetenv("WAYLAND_DISPLAY").isEmpty())
        where = "WAYLAND_DISPLAY=" + qgetenv("WAYLAND_DISPLAY").toStdString() + " não responde";
    else
        where = "DISPLAY não definido";
    return "não foi possível abrir a tela (" + where + "); use xvfb-run ou QT_QPA_PLATFORM=offscreen";
}

TScreenStart::TScreenStart(std::string tool) {
    const std::lock_guard<std::mutex> lock(HeldLock);
    Tool = std::move(tool);
    Holding = true;
    Previous = qInstallMessageHandler(HoldOrEnd);
}

TScreenStart::~TScreenStart() { Started(); }

void TScreenStart::Started() {
    std::vector<THeld> held;
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(HeldLock);
        if (!Holding) return;
        Holding = false;
        held.swap(Held);
        previous = Previous;
    }
    qInstallMessageHandler(previous);
    for (const THeld& message : held) {
        const QMessageLogContext context(message.File, message.Line, message.Function, message.Category);
        if (previous)
            previous(message.Type, context, message.Text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.Type, context, message.Text)));
    }
}

} // namespace kalvo
