#include "screen/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVariant>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kalvo {

namespace {

// Marks the application once its translator is in, so a second start-up does not stack another.
constexpr const char* InstalledProperty = "kalvo.qtTranslations";

QString TranslationsFolder() {
#ifdef _WIN32
    // The folder of the module this code is linked into (Kalvo.dll, or a tool's program), not the host's.
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH + 1] = {};
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&TranslationsFolder), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) > 0)
        return QFileInfo(QString::fromWCharArray(path)).dir().filePath(QStringLiteral("translations"));
    return QString();
#elif QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace

bool InstallQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    const QVariant done = app->property(InstalledProperty);
    if (done.isValid()) return done.toBool();
    const QString folder = TranslationsFolder();
    // The application owns the translator; it lives as long as the texts it translates.
    auto* translator = new QTranslator(app);
    // "qt" gathers the catalogues of all of Qt's modules; a trimmed installation may carry only "qtbase".
    const bool loaded = translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
                        translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder);
    if (loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    app->setProperty(InstalledProperty, loaded);
    return loaded;
}

} // namespace kalvo
