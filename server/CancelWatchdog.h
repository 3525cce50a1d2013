#pragma once
// Enforces the per-request time-out inside Firebird: when a request's deadline passes, its running
// statement is cancelled from this thread (fb_cancel_operation), and the request then fails with a
// cancel error instead of holding its worker thread and attachment.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "server/FbAttachment.h"

namespace kalvo {

class TCancelWatchdog {
public:
    using TClock = std::chrono::steady_clock;

    TCancelWatchdog();
    ~TCancelWatchdog();
    TCancelWatchdog(const TCancelWatchdog&) = delete;
    TCancelWatchdog& operator=(const TCancelWatchdog&) = delete;

    // Watches one attachment until the ticket ends. Fired() tells whether the deadline passed and the
    // cancel was sent; such an attachment may hold a pending cancel and must not serve again.
    class TTicket {
    public:
        TTicket(TCancelWatchdog& owner, std::uint64_t id) : FOwner(&owner), FId(id) {}
        TTicket(const TTicket&) = delete;
        TTicket& operator=(const TTicket&) = delete;
        ~TTicket();
        bool Fired() const;
        // Stops the watch and tells, in one step, whether the cancel was sent before it stopped.
        bool Finish();

    private:
        TCancelWatchdog* FOwner;
        std::uint64_t FId;
    };

    std::unique_ptr<TTicket> Watch(TFbAttachment& attachment, TClock::time_point deadline);
    // Cancels every statement watched now and every one watched from now on (the server stopping).
    void CancelAll();

private:
    struct TEntry {
        TFbAttachment* Attachment;
        TClock::time_point Deadline;
        bool Fired = false;
    };
    void Loop(std::stop_token stop);

    std::mutex FMutex;
    std::condition_variable_any FWake;
    std::map<std::uint64_t, TEntry> FEntries;
    std::uint64_t FNextId = 1;
    bool FChanged = false; // a new deadline may come before the one the thread sleeps towards
    bool FCancelAll = false;
    std::jthread FThread; // last member
};

} // namespace kalvo
