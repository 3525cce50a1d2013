// A host program that is not a Qt application and exports no SetLibOpen: it loads the library, calls
// CallProc with no parent window, and reports what it finds. Exit code 0 when the module made its own
// QApplication (kept running when its last window closes) and displays the screen without a box.
#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::vector<char> HostString(const std::string& text) {
    std::vector<char> bytes(8 + text.size() + 1, '\0');
    const std::int32_t count = -1, length = static_cast<std::int32_t>(text.size());
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    std::memcpy(bytes.data() + 8, text.data(), text.size());
    return bytes;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return 2;
    using TCallProc = void (*)(const char*, std::intptr_t, std::int32_t, std::int32_t, const char*, const char*,
                               const char*, const char*);
    auto callProc = reinterpret_cast<TCallProc>(dlsym(library, "CallProc"));
    if (!callProc) return 2;
    const auto caption = HostString("Estoque"), database = HostString(argv[2]), user = HostString("SYSDBA");
    callProc(caption.data() + 8, 0, 5, 0, database.data() + 8, user.data() + 8, nullptr, nullptr);

    int result = 0;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        result = 3;
    else if (QApplication::quitOnLastWindowClosed())
        result = 4;
    else if (QApplication::activeModalWidget())
        result = 5;
    else {
        result = 6;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("TFormPrincipal") && widget->isVisible()) result = 0;
    }
    std::printf("bare host: %d\n", result);
    std::fflush(stdout);
    // The module's application and screen live as long as the process: leave without tearing them down.
    _exit(result);
}
