#pragma once
// The host program's quit, given back to it. On Windows the host ends its message loop when
// GetMessage returns WM_QUIT; but while one of the module's own loops turns (the query's wait, the
// copy, a message box, the preview), Qt's event dispatcher takes the WM_QUIT out of the thread's
// queue and turns it into QCoreApplication::quit(), which ends only Qt's loops: the host never sees
// it and its loop waits on, its window gone. The watch holds a quit that a loop of the module takes,
// or any quit while a screen is open, closes every screen (a running "Calcular" is cancelled, open
// boxes and the preview are closed, each screen reports its close through ResetLibOpen) and posts the
// quit again once the host's own loop runs, so the host ends knowing the module closed. Elsewhere,
// and with a Qt host, the watch does nothing.
namespace kalvo {

// Starts the watch for the calling (GUI) thread; once per process, the first time the module makes
// its QApplication.
void WatchHostQuit();

// Marks a call from the host into the module (an export) for its length: a loop turning inside it is
// one of the module's.
class TModuleCall {
public:
    TModuleCall() noexcept;
    ~TModuleCall();
    TModuleCall(const TModuleCall&) = delete;
    TModuleCall& operator=(const TModuleCall&) = delete;
};

} // namespace kalvo
