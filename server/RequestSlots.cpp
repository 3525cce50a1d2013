/*
 * Shares a fixed number of slots among users under one mutex. Acquire takes a free slot at once
 * when nobody waits; otherwise it queues a waiter that lives on its own stack and sleeps until
 * HandOut marks it granted or the deadline passes. Release returns the slot and runs HandOut
 * again.
 */
#include "server/RequestSlots.h"

#include <algorithm>

namespace kalvo {

int TRequestSlots::HeldBy(const std::string& user) const {
    auto it = FHeld.find(user);
    return it == FHeld.end() ? 0 : it->second;
}

void TRequestSlots::HandOut() {
    bool granted = false;
    // min_element returns the first of equals, so waiters whose users hold equally many slots are
    // served in order of arrival.
    while (FFree > 0 && !FWaiting.empty()) {
        // The first waiter among those whose user holds the fewest slots.
        auto next = std::min_element(FWaiting.begin(), FWaiting.end(), [this](const TWaiter* a, const TWaiter* b) {
            return HeldBy(a->User) < HeldBy(b->User);
        });
        TWaiter* waiter = *next;
        FWaiting.erase(next);
        waiter->Granted = true;
        --FFree;
        ++FHeld[waiter->User];
        granted = true;
    }
    if (granted) FChanged.notify_all();
}

bool TRequestSlots::Acquire(const std::string& user, TClock::time_point deadline) {
    std::unique_lock lock(FMutex);
    if (FFree > 0 && FWaiting.empty()) {
        --FFree;
        ++FHeld[user];
        return true;
    }
    TWaiter waiter{user};
    FWaiting.push_back(&waiter);
    HandOut();
    // The predicate decides even at the deadline, so a slot granted just then is kept; otherwise
    // the waiter is still listed and must leave before its stack frame ends.
    if (!FChanged.wait_until(lock, deadline, [&] { return waiter.Granted; })) {
        FWaiting.remove(&waiter);
        return false;
    }
    return true;
}

void TRequestSlots::Release(const std::string& user) {
    std::lock_guard lock(FMutex);
    auto it = FHeld.find(user);
    if (it != FHeld.end() && --it->second == 0) FHeld.erase(it);
    ++FFree;
    HandOut();
}

bool TSlotHold::Take(TRequestSlots::TClock::time_point deadline) {
    if (FHeld) return true;
    const bool taken = FSlots.Acquire(FUser, deadline);
    FHeld = taken;
    return taken;
}

void TSlotHold::Give() {
    if (FHeld.exchange(false)) FSlots.Release(FUser);
}

void TSlotHold::TakeAgain() {
    while (!FHeld) Take(TRequestSlots::TClock::now() + std::chrono::hours(1));
}

} // namespace kalvo
