#include "server/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/app/Exceptions.h"

namespace kalvo {

TWorkerPool::TWorkerPool(std::size_t threads, std::size_t stackBytes, std::size_t maxThreads)
    : FMaxThreads(std::max(threads, maxThreads)), FStackBytes(stackBytes) {
    for (std::size_t i = 0; i < threads; ++i) {
        const int rc = StartThread();
        if (rc != 0) {
            Shutdown();
            throw Exception("não foi possível iniciar uma thread de trabalho: " + std::string(std::strerror(rc)));
        }
    }
}

int TWorkerPool::StartThread() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (FStackBytes > 0) pthread_attr_setstacksize(&attributes, FStackBytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, &TWorkerPool::ThreadMain, this);
    pthread_attr_destroy(&attributes);
    if (rc == 0) FThreads.push_back(thread);
    return rc;
}

std::size_t TWorkerPool::Threads() const {
    std::lock_guard lock(FMutex);
    return FThreads.size();
}

TWorkerPool::~TWorkerPool() { Shutdown(); }

void* TWorkerPool::ThreadMain(void* self) {
    static_cast<TWorkerPool*>(self)->Loop();
    return nullptr;
}

void TWorkerPool::Post(std::function<void()> task, bool first) {
    {
        std::lock_guard lock(FMutex);
        (first ? FFirst : FQueue).push_back(std::move(task));
        // Every thread busy: one more, while there may be more (a thread that cannot start leaves
        // the task to the next free one).
        if (!FStopping && FBusy + FFirst.size() + FQueue.size() > FThreads.size() && FThreads.size() < FMaxThreads)
            StartThread();
    }
    FWake.notify_one();
}

std::size_t TWorkerPool::Queued() const {
    std::lock_guard lock(FMutex);
    return FFirst.size() + FQueue.size();
}

void TWorkerPool::Shutdown() {
    std::vector<pthread_t> threads;
    {
        std::lock_guard lock(FMutex);
        if (FStopping && FThreads.empty()) return;
        FStopping = true;
        threads.swap(FThreads); // no thread starts once stopping
    }
    FWake.notify_all();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

void TWorkerPool::Loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStopping || !FFirst.empty() || !FQueue.empty(); });
            std::deque<std::function<void()>>& queue = FFirst.empty() ? FQueue : FFirst;
            if (queue.empty()) return; // stopping, and nothing left to run
            task = std::move(queue.front());
            queue.pop_front();
            ++FBusy;
        }
        // A task answers its own failures (httplib its connection's, Run its caller's); one that
        // still throws must not end the thread.
        try {
            task();
        } catch (...) {}
        std::lock_guard lock(FMutex);
        --FBusy;
    }
}

} // namespace kalvo
