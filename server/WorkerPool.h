#pragma once
// A set of threads with a chosen stack size, taking tasks from one queue. The server keeps
// three: one for connections, one for the statements (whose stack Firebird's parser needs) and a
// small one for the slow password checks.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace kalvo {

class TWorkerPool {
public:
    // stackBytes 0: the system's default. Exception when a thread cannot be started. With `maxThreads`
    // above `threads`, a task posted while every thread is busy starts one more, up to that many.
    TWorkerPool(std::size_t threads, std::size_t stackBytes, std::size_t maxThreads = 0);
    ~TWorkerPool(); // runs what is queued, then joins
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // `first`: ahead of every task posted without it (in order among those posted with it).
    void Post(std::function<void()> task, bool first = false);
    // Runs `task` on one of the threads and waits for it; its exception is rethrown here.
    template <typename F>
    auto Run(F task, bool first = false) -> decltype(task()) {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto result = packaged.get_future();
        Post([&packaged] { packaged(); }, first);
        return result.get();
    }
    void Shutdown();

    std::size_t Threads() const;
    std::size_t Queued() const;

private:
    static void* ThreadMain(void* self);
    int StartThread(); // with the lock held, or before any thread runs; pthread_create's code
    void Loop();

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FFirst;
    std::deque<std::function<void()>> FQueue;
    bool FStopping = false;
    std::vector<pthread_t> FThreads;
    std::size_t FMaxThreads;
    std::size_t FStackBytes;
    std::size_t FBusy = 0;
};

} // namespace kalvo
