#include "tools/common/ToolSignals.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kalvo {

namespace {

std::atomic<int> ReceivedSignal{0};

#if defined(_WIN32)
TSignalWatch* Watching = nullptr;

} // namespace

// Windows has no SIGINT to wait for: the console's Ctrl-C and close events arrive on a thread the
// system starts, which plays the watcher's part (handler, grace time, last words).
TSignalWatch::TSignalWatch(THandler onSignal, std::chrono::milliseconds grace, std::string lastWords)
    : FOnSignal(std::move(onSignal)), FGrace(grace), FLastWords(std::move(lastWords)) {
    Watching = this;
    SetConsoleCtrlHandler(
        [](DWORD event) __attribute__((stdcall))->BOOL {
            if (!Watching) return FALSE;
            ReceivedSignal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
            Watching->Watch();
            return TRUE;
        },
        TRUE);
}

TSignalWatch::~TSignalWatch() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FDone.notify_all();
    Watching = nullptr;
}

int TSignalWatch::Received() { return ReceivedSignal.load(); }

void TSignalWatch::Watch() {
    const int signal = ReceivedSignal.load();
    if (FOnSignal) FOnSignal(signal);
    std::unique_lock guard(FLock);
    if (FDone.wait_for(guard, FGrace, [this] { return FStopping; })) return;
    if (!FLastWords.empty()) std::fprintf(stderr, "%s\n", FLastWords.c_str());
    std::_Exit(128 + signal);
}

#else
sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

TSignalWatch::TSignalWatch(THandler onSignal, std::chrono::milliseconds grace, std::string lastWords)
    : FOnSignal(std::move(onSignal)), FGrace(grace), FLastWords(std::move(lastWords)) {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    FThread = std::thread([this] { Watch(); });
}

TSignalWatch::~TSignalWatch() {
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FDone.notify_all();
    // Wakes the watcher out of sigwait when no signal came.
    if (ReceivedSignal.load() == 0) pthread_kill(FThread.native_handle(), SIGTERM);
    FThread.join();
    // Later signals end the program the ordinary way.
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int TSignalWatch::Received() { return ReceivedSignal.load(); }

void TSignalWatch::Watch() {
    const sigset_t set = EndSignals();
    int signal = 0;
    if (sigwait(&set, &signal) != 0) return;
    {
        std::lock_guard guard(FLock);
        if (FStopping) return;
    }
    ReceivedSignal = signal;
    if (FOnSignal) FOnSignal(signal);
    std::unique_lock guard(FLock);
    if (FDone.wait_for(guard, FGrace, [this] { return FStopping; })) return;
    if (!FLastWords.empty()) std::fprintf(stderr, "%s\n", FLastWords.c_str());
    std::_Exit(128 + signal);
}

#endif

} // namespace kalvo
