/*
 * One background thread scans a map of watched attachments and cancels the running operation of
 * those whose deadline has passed. Watch adds an entry and wakes the thread; the ticket it returns
 * takes the entry out again, through Finish or its destructor. FMutex guards the map and both
 * flags, and tickets lock it through their owner, so they must end before the watchdog does.
 */
#include "server/CancelWatchdog.h"

namespace kalvo {

TCancelWatchdog::TCancelWatchdog() {
    FThread = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

TCancelWatchdog::~TCancelWatchdog() {
    FThread.request_stop();
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

std::unique_ptr<TCancelWatchdog::TTicket> TCancelWatchdog::Watch(TFbAttachment& attachment,
                                                                 TClock::time_point deadline) {
    std::uint64_t id;
    {
        std::lock_guard lock(FMutex);
        id = FNextId++;
        FEntries.emplace(id, TEntry{&attachment, deadline});
        FChanged = true;
    }
    FWake.notify_all();
    return std::make_unique<TTicket>(*this, id);
}

void TCancelWatchdog::CancelAll() {
    {
        std::lock_guard lock(FMutex);
        FCancelAll = true;
        FChanged = true;
    }
    FWake.notify_all();
}

TCancelWatchdog::TTicket::~TTicket() {
    std::lock_guard lock(FOwner->FMutex);
    FOwner->FEntries.erase(FId);
}

// The entry is gone afterwards, so a second call, or Fired, answers false and the destructor's
// erase finds nothing.
bool TCancelWatchdog::TTicket::Finish() {
    std::lock_guard lock(FOwner->FMutex);
    auto it = FOwner->FEntries.find(FId);
    if (it == FOwner->FEntries.end()) return false;
    bool fired = it->second.Fired;
    FOwner->FEntries.erase(it);
    return fired;
}

bool TCancelWatchdog::TTicket::Fired() const {
    std::lock_guard lock(FOwner->FMutex);
    auto it = FOwner->FEntries.find(FId);
    return it != FOwner->FEntries.end() && it->second.Fired;
}

void TCancelWatchdog::Loop(std::stop_token stop) {
    std::unique_lock lock(FMutex);
    while (!stop.stop_requested()) {
        auto now = TClock::now();
        auto next = now + std::chrono::seconds(3600);
        for (auto& [id, entry] : FEntries) {
            // A fired entry stays until its ticket ends; skipping it keeps the cancel from being
            // sent again on each pass.
            if (entry.Fired) continue;
            if (entry.Deadline <= now || FCancelAll) {
                // Under the lock: the ticket, and with it the attachment, cannot go away meanwhile.
                entry.Attachment->CancelOperation();
                entry.Fired = true;
            } else if (entry.Deadline < next) {
                next = entry.Deadline;
            }
        }
        // Sleeps until the nearest deadline, at most an hour. FChanged is set under the same
        // mutex, so a wake-up sent before the wait begins is not lost.
        FWake.wait_until(lock, stop, next, [this] { return FChanged; });
        FChanged = false;
    }
}

} // namespace kalvo
