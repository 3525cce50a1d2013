#pragma once
// The application object: the one piece of process-wide state, holding every hook the upper layers
// install (exception handler, message-loop turn, dialogs, wait window, regional settings).
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/app/Dialogs.h"
#include "platform/app/FormatSettings.h"
#include "platform/app/WaitWindow.h"

namespace kalvo {

class TApplication {
public:
    using TExceptionEvent = std::function<void(const std::exception& error)>;

    TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Full path of the running program (the host executable when the module runs inside a host):
    // /proc/self/exe on Linux; on Windows GetModuleFileNameA, in the ANSI code page the file API takes.
    std::string ExeName() const;
    void SetExeName(std::string path); // tests and tools may point it elsewhere

    // Handler for exceptions that escape an event handler; empty = the default report
    // (an error box with the message).
    TExceptionEvent OnException;

    // Gives the message loop one turn; a no-op until the GUI installs one.
    std::function<void()> ProcessMessagesHook;
    void ProcessMessages();
    // Inside such a turn: the loop turning is the module's, not the host's.
    bool Turning() const { return FTurns > 0; }

    IDialogs& Dialogs();
    void SetDialogs(std::unique_ptr<IDialogs> dialogs);

    // May be null: no wait window then (batch runs).
    IWaitWindowFactory* WaitWindows() const { return FWaitWindows.get(); }
    void SetWaitWindows(std::unique_ptr<IWaitWindowFactory> factory);

    TFormatSettings FormatSettings;

    // Runs `handler`; an exception escaping it goes to HandleException and never further. EAbort is
    // swallowed silently; an exception not derived from std::exception arrives as an Exception.
    void Guard(const std::function<void()>& handler) noexcept;
    // Routes an exception to OnException, or shows the default report. An exception escaping
    // OnException gets the default report.
    void HandleException(const std::exception& error) noexcept;
    // The default report: an error box (caption "Erro") with the message.
    void ShowException(const std::exception& error) noexcept;

private:
    std::string FExeName;
    int FTurns = 0;
    std::unique_ptr<IDialogs> FDialogs;
    std::unique_ptr<IWaitWindowFactory> FWaitWindows;
};

// The module's application object.
TApplication& Application();

} // namespace kalvo
