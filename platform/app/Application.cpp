#include "platform/app/Application.h"

#include "platform/app/Exceptions.h"
#include "platform/app/FpuControl.h"
#include "platform/app/ScopeExit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <system_error>
#endif

namespace kalvo {

namespace {

// The main program of the process, even when asked from inside a loaded library.
std::string RunningExecutable() {
#ifdef _WIN32
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, length);
#else
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
#endif
}

} // namespace

TApplication::TApplication()
    : FormatSettings(TFormatSettings::FromUserLocale()), FExeName(RunningExecutable()),
      FDialogs(std::make_unique<TStderrDialogs>()) {}

std::string TApplication::ExeName() const { return FExeName; }

void TApplication::SetExeName(std::string path) { FExeName = std::move(path); }

void TApplication::ProcessMessages() {
    if (!ProcessMessagesHook) return;
    ++FTurns;
    const TScopeExit done([this] { --FTurns; });
    ProcessMessagesHook();
}

IDialogs& TApplication::Dialogs() {
    if (!FDialogs) FDialogs = std::make_unique<TStderrDialogs>();
    return *FDialogs;
}

void TApplication::SetDialogs(std::unique_ptr<IDialogs> dialogs) { FDialogs = std::move(dialogs); }

void TApplication::SetWaitWindows(std::unique_ptr<IWaitWindowFactory> factory) { FWaitWindows = std::move(factory); }

void TApplication::Guard(const std::function<void()>& handler) noexcept {
    // The host's event loop drives the module's slots with the host's floating-point control words,
    // which a Pascal host leaves with x87 exceptions unmasked.
    const TFpuMask fpuMask;
    try {
        if (handler) handler();
    } catch (const EAbort&) {
        // The silent abort ends the handler and nothing else.
    } catch (const std::exception& error) {
        HandleException(error);
    } catch (...) {
        HandleException(Exception("Exceção desconhecida"));
    }
}

void TApplication::HandleException(const std::exception& error) noexcept {
    if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
    if (!OnException) {
        ShowException(error);
        return;
    }
    try {
        OnException(error);
    } catch (const EAbort&) {
    } catch (const std::exception& inner) {
        // A handler that fails (a reconnect after a deadlock, say) gets the default report.
        ShowException(inner);
    } catch (...) {
        ShowException(Exception("Exceção desconhecida"));
    }
}

void TApplication::ShowException(const std::exception& error) noexcept {
    try {
        Dialogs().MessageDlg(error.what(), TMsgDlgType::mtError);
    } catch (...) {
        // A report that cannot be shown is dropped: nothing may leave the guard.
    }
}

TApplication& Application() {
    static TApplication instance;
    return instance;
}

} // namespace kalvo
