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

// The application carries the language its Qt texts were loaded for, and the translator by this name:
// a second start-up in the same language does not stack another, one in another language replaces it.
constexpr const char* LanguageProperty = "kalvo.qtTranslations";
constexpr const char* TranslatorName = "kalvo.qtTranslator";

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
    const QString language = QLocale().name();
    auto* installed = app->findChild<QTranslator*>(QLatin1String(TranslatorName), Qt::FindDirectChildrenOnly);
    const QVariant loadedFor = app->property(LanguageProperty);
    if (loadedFor.isValid() && loadedFor.toString() == language) return installed != nullptr;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString folder = TranslationsFolder();
    // The application owns the translator; it lives as long as the texts it translates.
    auto* translator = new QTranslator(app);
    translator->setObjectName(QLatin1String(TranslatorName));
    // "qt" gathers the catalogues of all of Qt's modules; a trimmed installation may carry only "qtbase".
    const bool loaded = translator->load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"), folder) ||
                        translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder);
    if (loaded)
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    app->setProperty(LanguageProperty, language);
    return loaded;
}

} // namespace kalvo
