#include "platform/app/Cancellation.h"

#include <exception>

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include "platform/app/Application.h"

namespace kalvo {

namespace {

constexpr int TurnMilliseconds = 10;

// One run of `work` on a thread of its own; the owner waits for it in slices and joins it on
// every way out, since `work` uses the owner's objects. The 32-bit Windows toolchain has no
// standard threads, so there it is a Win32 thread.
class TWorker {
public:
    explicit TWorker(const std::function<void()>& work) : FWork(work) {
#if defined(_WIN32)
        FThread = CreateThread(nullptr, 0, &TWorker::Main, this, 0, nullptr);
        if (!FThread) throw Exception("Não foi possível iniciar a tarefa em segundo plano");
#else
        FThread = std::thread([this] { Run(); });
#endif
    }
    ~TWorker() { Join(); }
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // True once `work` has returned or thrown; waits at most one slice.
    bool WaitSlice() {
#if defined(_WIN32)
        return WaitForSingleObject(FThread, TurnMilliseconds) == WAIT_OBJECT_0;
#else
        std::unique_lock<std::mutex> lock(FMutex);
        return FDoneSignal.wait_for(lock, std::chrono::milliseconds(TurnMilliseconds), [this] { return FDone; });
#endif
    }
    void Join() noexcept {
#if defined(_WIN32)
        if (FThread) {
            WaitForSingleObject(FThread, INFINITE);
            CloseHandle(FThread);
            FThread = nullptr;
        }
#else
        if (FThread.joinable()) FThread.join();
#endif
    }
    std::exception_ptr Error() const { return FError; }

private:
    void Run() noexcept {
        try {
            FWork();
        } catch (...) {
            FError = std::current_exception();
        }
#if !defined(_WIN32)
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FDoneSignal.notify_all();
#endif
    }
#if defined(_WIN32)
    static DWORD WINAPI Main(LPVOID self) {
        static_cast<TWorker*>(self)->Run();
        return 0;
    }
#endif

    const std::function<void()>& FWork;
    std::exception_ptr FError;
#if defined(_WIN32)
    HANDLE FThread = nullptr;
#else
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FDoneSignal;
    bool FDone = false;
#endif
};

} // namespace

void RunWithTurns(const std::function<void()>& work, const TCancelFlag& flag, const std::function<void()>& onCancel) {
    CheckCancelled(&flag);
    TWorker worker(work);
    bool cancelSent = false;
    auto cancelOnce = [&] {
        if (cancelSent) return;
        cancelSent = true;
        if (onCancel) onCancel();
    };
    try {
        while (!worker.WaitSlice()) {
            Application().ProcessMessages();
            if (flag.Requested()) cancelOnce();
        }
    } catch (...) {
        // The turn failed (a screen freed meanwhile aborts its run): stop the work, then leave.
        cancelOnce();
        worker.Join();
        throw;
    }
    worker.Join();
    if (std::exception_ptr error = worker.Error()) {
        if (flag.Requested()) throw ECancelled("Cancelado");
        std::rethrow_exception(error);
    }
    CheckCancelled(&flag);
}

} // namespace kalvo
