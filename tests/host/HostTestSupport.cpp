/*
 * Lets a test program play the host: it exports the two callbacks, which append their tokens to
 * process-wide lists, and resolves the module's entry points once through dlopen. Tests call
 * EnsureQtApplication before they make widgets or a TBoxWatcher, whose timer needs Qt's event
 * loop. Temporary files, databases and registry paths share one folder, and counters keep their
 * names apart. Nothing here empties the token lists, so a test sees earlier tokens until a caller
 * clears them.
 */
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

#include "platform/app/CodePage1252.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

// The host program's exports that the module calls back: -rdynamic puts them in the dynamic table.
extern "C" __attribute__((visibility("default"))) void SetLibOpen(std::int32_t token) {
    kalvo::hosttest::SetLibOpenTokens().push_back(token);
}

extern "C" __attribute__((visibility("default"))) void ResetLibOpen(std::int32_t token) {
    kalvo::hosttest::ResetLibOpenTokens().push_back(token);
}

namespace kalvo::hosttest {

namespace {

// The application goes before the process's exit handlers run: Qt's own globals are gone by then.
class TQtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { FApp.reset(); }
    std::unique_ptr<QApplication> FApp;
};

testsupport::TTempDir& Folder() {
    static testsupport::TTempDir folder("kalvo-host");
    return folder;
}

// The cast is unchecked: T must match the export's real signature and calling convention.
template <typename T>
T Symbol(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (!address) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<T>(address);
}

} // namespace

void EnsureQtApplication() {
    if (QApplication::instance()) return;
    // Qt picks its platform plugin while QApplication is constructed, so this comes first; a
    // platform already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "test_host";
    static char* argv[] = {name, nullptr};
    auto* environment = new TQtEnvironment; // gtest owns it
    environment->FApp = std::make_unique<QApplication>(argc, argv);
    ::testing::AddGlobalTestEnvironment(environment);
}

// A modal box blocks its caller in a nested event loop, where this timer still fires and can
// answer it.
class TBoxWatcher::TTimer : public QTimer {
public:
    explicit TTimer(TBoxWatcher& watcher) : FWatcher(watcher) {
        connect(this, &QTimer::timeout, this, [this] { Answer(); });
        start(5);
    }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Recorded before the click, since closing may destroy the box.
        FWatcher.Boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->reject();
    }
    TBoxWatcher& FWatcher;
};

TBoxWatcher::TBoxWatcher() : FTimer(std::make_unique<TTimer>(*this)) {}
// Defined here, where TTimer is complete, as unique_ptr needs to delete it.
TBoxWatcher::~TBoxWatcher() = default;

std::vector<std::int32_t>& SetLibOpenTokens() {
    static std::vector<std::int32_t> tokens;
    return tokens;
}

std::vector<std::int32_t>& ResetLibOpenTokens() {
    static std::vector<std::int32_t> tokens;
    return tokens;
}

std::string TKalvoLibrary::Path() { return KALVO_LIBRARY; }

const TKalvoLibrary& TKalvoLibrary::Get() {
    static const TKalvoLibrary library = [] {
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call. A throw leaves
        // the static unset, so the next Get() tries again.
        void* handle = dlopen(KALVO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        TKalvoLibrary result;
        result.CallProc = Symbol<TCallProc>(handle, "CallProc");
        result.Description = Symbol<TWideResult>(handle, "Description");
        result.Category = Symbol<TWideResult>(handle, "Category");
        result.CategoryIcon = Symbol<TInteger>(handle, "CategoryIcon");
        result.SelectIcon = Symbol<TInteger>(handle, "SelectIcon");
        result.NewPosition = Symbol<TProcedure>(handle, "NewPosition");
        result.SysAllocString = Symbol<TSysAllocString>(handle, "SysAllocString");
        result.SysFreeString = Symbol<TSysFreeString>(handle, "SysFreeString");
        return result; // never closed: the module's screens and Qt objects outlive any test
    }();
    return library;
}

// The length counts code page 1252 bytes, not UTF-8 ones: "Ação" is 6 bytes in UTF-8 but 4 here,
// giving a 13-byte buffer. Text() points at offset 8, so the length sits 4 bytes before it.
THostString::THostString(const std::string& utf8) {
    const std::string text = Utf8ToCp1252(utf8);
    const std::int32_t count = -1;
    const auto length = static_cast<std::int32_t>(text.size());
    FBytes.resize(8 + text.size() + 1, '\0');
    std::memcpy(FBytes.data(), &count, 4);
    std::memcpy(FBytes.data() + 4, &length, 4);
    std::memcpy(FBytes.data() + 8, text.data(), text.size());
}

TRegistryScope::TRegistryScope() {
    static std::atomic<int> counter{0};
    FPath = Folder().File("HKCU-" + std::to_string(counter++) + ".reg");
    if (const char* saved = std::getenv("KRV_HKCU_FILE")) {
        // Copied, because setenv may invalidate getenv's pointer; the flag tells an empty value
        // from an unset one.
        FSaved = saved;
        FHadSaved = true;
    }
    setenv("KRV_HKCU_FILE", FPath.c_str(), 1);
}

// Nested scopes must end in reverse order, or an outer path is restored too late.
TRegistryScope::~TRegistryScope() {
    if (FHadSaved)
        setenv("KRV_HKCU_FILE", FSaved.c_str(), 1);
    else
        unsetenv("KRV_HKCU_FILE");
}

std::string NewTempFolder(const std::string& name) {
    static std::atomic<int> counter{0};
    const std::filesystem::path folder = Folder().Path() / (name + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Callers share this one file, so tables a test adds stay visible to later tests.
const std::string& EmptyDatabase() {
    static const std::string path = [] {
        std::string file = Folder().File("empty.fdb");
        testsupport::CreateEmbeddedDatabase(file);
        return file;
    }();
    return path;
}

// Deferred deletes are sent explicitly because processEvents alone may leave them pending.
// Handlers can post more events, hence several rounds, with a fixed count so that reposting cannot
// loop forever.
void Settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Matches the Qt object name, not the class. The pointers are not owned and dangle once a screen
// is deleted.
std::vector<QWidget*> ScreensIn(QWidget& host) {
    std::vector<QWidget*> screens;
    for (QWidget* child : host.findChildren<QWidget*>(QStringLiteral("TFormPrincipal"), Qt::FindDirectChildrenOnly))
        screens.push_back(child);
    return screens;
}

} // namespace kalvo::hosttest
