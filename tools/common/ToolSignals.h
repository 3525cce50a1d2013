#pragma once
// TSignalWatch: SIGINT (Ctrl-C) and SIGTERM end a tool in order instead of being lost. The signal
// handler only writes to a pipe; a watcher thread reads it and calls the tool's handler there (the
// handler asks the main thread to close, or cancels the running statement). Should the tool still
// be running after the grace time (the main thread stuck in a call that cannot be interrupted), the
// watcher ends the process itself with the signal's exit status (128 + signal) and the given line.
//
// The Firebird client puts handlers of its own in place at its first attach (they shut every
// connection down and end nothing: "connection shutdown", then an abort), so call Reinstall once the
// database is connected. One watch per process.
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

    // Puts this watch's handlers back in place of whatever a library installed since.
    void Reinstall();

    // The signal received, 0 while none; safe from any thread.
    static int Received();
    // The exit status for a run the signal ended: 128 + signal (130 for Ctrl-C).
    static int ExitStatus() { return 128 + Received(); }

private:
    void Watch();

    THandler FOnSignal;
    std::chrono::milliseconds FGrace;
    std::string FLastWords;
    int FPipe[2] = {-1, -1};
    std::mutex FLock;
    std::condition_variable FDone;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace kalvo
