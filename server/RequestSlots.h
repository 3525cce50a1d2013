#pragma once
// The request slots: how many statements run in Firebird at once. A slot is held while a statement
// runs and its rows are fetched, never while the answer waits for its client to read, so clients that
// read slowly or not at all leave the slots to others. A request that finds none free waits in line
// for a while instead of being turned away; a slot set free goes to the waiting request whose user
// holds the fewest, so one user's burst cannot keep another user waiting behind all of it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace kalvo {

class TRequestSlots {
public:
    using TClock = std::chrono::steady_clock;
    explicit TRequestSlots(int count) : FFree(count) {}

    // Waits until `deadline` at most; false when no slot came.
    bool Acquire(const std::string& user, TClock::time_point deadline);
    void Release(const std::string& user);

private:
    struct TWaiter {
        const std::string& User;
        bool Granted = false;
    };
    void HandOut(); // with the lock held
    int HeldBy(const std::string& user) const;

    std::mutex FMutex;
    std::condition_variable FChanged;
    int FFree;
    std::map<std::string, int> FHeld;
    std::list<TWaiter*> FWaiting;
};

// One request's slot, shared by the connection thread that takes it and the statement thread that
// gives it up while it waits for the client and takes it again after.
class TSlotHold {
public:
    TSlotHold(TRequestSlots& slots, std::string user) : FSlots(slots), FUser(std::move(user)) {}
    ~TSlotHold() { Give(); }
    TSlotHold(const TSlotHold&) = delete;
    TSlotHold& operator=(const TSlotHold&) = delete;

    bool Take(TRequestSlots::TClock::time_point deadline);
    void Give(); // nothing when not held
    // Takes the slot back after Give, waiting in line as long as it takes.
    void TakeAgain();

private:
    TRequestSlots& FSlots;
    const std::string FUser;
    std::atomic<bool> FHeld{false};
};

} // namespace kalvo
