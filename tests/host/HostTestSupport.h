#pragma once
// Pieces shared by the host boundary's tests: the Qt application on the offscreen platform, a watcher
// that answers the module's message boxes as a user would, the library loaded as a host loads it,
// host strings, a private registry file, and the tokens the host's own exports received.
#include <QMessageBox>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/WideString.h"

namespace kalvo::hosttest {

void EnsureQtApplication();

// Every message box that is open while the watcher lives is read and closed with its button.
class TBoxWatcher {
public:
    struct TBox {
        std::string Title;
        std::string Text;
        QMessageBox::Icon Icon;
    };
    TBoxWatcher();
    ~TBoxWatcher();
    TBoxWatcher(const TBoxWatcher&) = delete;
    TBoxWatcher& operator=(const TBoxWatcher&) = delete;
    std::vector<TBox> Boxes;

private:
    class TTimer;
    std::unique_ptr<TTimer> FTimer;
};

// The tokens the test program's SetLibOpen / ResetLibOpen received, oldest first.
std::vector<std::int32_t>& SetLibOpenTokens();
std::vector<std::int32_t>& ResetLibOpenTokens();

// libKalvo loaded with dlopen, as a host loads it; loaded once and kept for the process.
struct TKalvoLibrary {
    using TCallProc = void (*)(const char*, std::intptr_t, std::int32_t, std::int32_t, const char*, const char*,
                               const char*, const char*);
    using TWideResult = void (*)(BSTR*);
    using TInteger = std::int32_t (*)();
    using TProcedure = void (*)();
    using TSysAllocString = BSTR (*)(const TWideChar*);
    using TSysFreeString = void (*)(BSTR);

    TCallProc CallProc = nullptr;
    TWideResult Description = nullptr;
    TWideResult Category = nullptr;
    TInteger CategoryIcon = nullptr;
    TInteger SelectIcon = nullptr;
    TProcedure NewPosition = nullptr;
    TSysAllocString SysAllocString = nullptr;
    TSysFreeString SysFreeString = nullptr;

    static const TKalvoLibrary& Get();
    static std::string Path();
};

// A host's reference-counted string: count, length, code page 1252 text, zero.
class THostString {
public:
    explicit THostString(const std::string& utf8);
    const char* Text() const { return FBytes.data() + 8; }

private:
    std::vector<char> FBytes;
};

// Points $KRV_HKCU_FILE at a fresh file of this test (not created) and restores it afterwards.
class TRegistryScope {
public:
    TRegistryScope();
    ~TRegistryScope();
    TRegistryScope(const TRegistryScope&) = delete;
    TRegistryScope& operator=(const TRegistryScope&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    std::string FSaved;
    bool FHadSaved = false;
};

// A fresh folder of this process.
std::string NewTempFolder(const std::string& name);
// An embedded database (no tables), made once per process.
const std::string& EmptyDatabase();

// Runs posted events, deferred deletes included.
void Settle();

// The module's screens that are direct children of `host`.
std::vector<QWidget*> ScreensIn(QWidget& host);

} // namespace kalvo::hosttest
