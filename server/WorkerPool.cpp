/*
 * Runs posted tasks on threads that share two queues under FMutex, taking from FFirst before
 * FQueue. Shutdown sets FStopping, wakes every thread and joins them; a thread leaves Loop only
 * when both queues are empty, so queued tasks still run.
 */
#include "server/WorkerPool.h"

#include <cstring>
#include <string>

#include "platform/app/Exceptions.h"

namespace kalvo {

TWorkerPool::TWorkerPool(std::size_t threads, std::size_t stackBytes) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackBytes > 0) pthread_attr_setstacksize(&attributes, stackBytes);
    for (std::size_t i = 0; i < threads; ++i) {
        pthread_t thread;
        int rc = pthread_create(&thread, &attributes, &TWorkerPool::ThreadMain, this);
        if (rc != 0) {
            pthread_attr_destroy(&attributes);
            // The destructor does not run for a constructor that throws, so the threads already
            // started are joined here.
            Shutdown();
            throw Exception("cannot start a worker thread: " + std::string(std::strerror(rc)));
        }
        FThreads.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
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
    }
    FWake.notify_one();
}

std::size_t TWorkerPool::Queued() const {
    std::lock_guard lock(FMutex);
    return FFirst.size() + FQueue.size();
}

void TWorkerPool::Shutdown() {
    {
        std::lock_guard lock(FMutex);
        // Lets the destructor follow an explicit Shutdown without joining twice.
        if (FStopping && FThreads.empty()) return;
        FStopping = true;
    }
    FWake.notify_all();
    // Joined without the lock, which Loop needs to finish. A task must not call Shutdown: its
    // thread would join itself.
    for (pthread_t thread : FThreads) pthread_join(thread, nullptr);
    FThreads.clear();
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
        }
        // A task answers its own failures (httplib its connection's, Run its caller's); one that
        // still throws must not end the thread.
        try {
            // Runs outside the lock, so other threads can take work and the task itself may Post.
            task();
        } catch (...) {}
    }
}

} // namespace kalvo
