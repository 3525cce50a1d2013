#pragma once
// TSignalWatch: SIGINT (Ctrl-C) and SIGTERM end a tool in order instead of being lost. The two
// signals are blocked in every thread of the program and taken by a watcher thread (sigwait),
// which calls the tool's handler there (it asks the main thread to close, or cancels the running
// statement). No signal handler runs anywhere: the Firebird client installs handlers of its own at
// its first attach, which shut every connection down and end nothing ("connection shutdown", then
// an abort), and a signal landing in one of the engine's threads can leave a later detach hanging.
// Should the tool still be running after the grace time (the main thread stuck in a call that
// cannot be interrupted), the watcher ends the process itself with the signal's exit status
// (128 + signal) and the given line.
//
// Create it first in main, before any thread starts: threads inherit the blocked signals.
// One watch per process.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kalvo {

class TSignalWatch {
public:
    using THandler = std::function<void(int signal)>;
    TSignalWatch(THandler onSignal, std::chrono::milliseconds grace, std::string lastWords);
    ~TSignalWatch();
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

    // The signal received, 0 while none; safe from any thread.
    static int Received();
    // The exit status for a run the signal ended: 128 + signal (130 for Ctrl-C).
    static int ExitStatus() { return 128 + Received(); }

private:
    void Watch();

    THandler FOnSignal;
    std::chrono::milliseconds FGrace;
    std::string FLastWords;
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace kalvo
