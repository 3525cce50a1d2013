#pragma once
// Attachments kept open between requests, keyed by (connection, user, password digest), so a request
// does not pay the attach each time. An attachment serves one request at a time; idle ones expire.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "server/FbAttachment.h"
#include "server/SecretDigest.h"

namespace kalvo {

class TConnectionPool {
public:
    using TClock = std::chrono::steady_clock;

    TConnectionPool(std::chrono::seconds idleExpiry, std::size_t maxIdlePerKey, int connectTimeoutSeconds = 0);
    ~TConnectionPool(); // stops the reaper and detaches every idle attachment
    TConnectionPool(const TConnectionPool&) = delete;
    TConnectionPool& operator=(const TConnectionPool&) = delete;

    // An attachment on loan. It goes back to the pool when the lease ends, unless Discard() was called
    // (after a lost connection or a cancelled statement, whose attachment must not serve again).
    class TLease {
    public:
        TLease() = default;
        TLease(TLease&& other) noexcept;
        TLease& operator=(TLease&& other) noexcept;
        ~TLease();
        TFbAttachment& operator*() const { return *FAttachment; }
        TFbAttachment* operator->() const { return FAttachment.get(); }
        explicit operator bool() const { return FAttachment != nullptr; }
        void Discard();
        bool Reused() const { return FReused; }

    private:
        friend class TConnectionPool;
        void Release();
        TConnectionPool* FPool = nullptr;
        std::string FKey;
        std::unique_ptr<TFbAttachment> FAttachment;
        bool FReused = false;
    };

    // An idle attachment for the key, or a new one (EFbError when Firebird refuses it).
    TLease Acquire(const std::string& connection, std::string_view user, std::string_view password);
    // A new attachment whatever is idle.
    TLease AcquireFresh(const std::string& connection, std::string_view user, std::string_view password);
    // Detaches every idle attachment to this database (its server went away: they are all dead).
    void DropIdle(const std::string& connection);
    // True when an idle attachment for these credentials exists (it was accepted when attached).
    bool HasIdle(const std::string& connection, std::string_view user, std::string_view password) const;

    std::size_t IdleCount() const;
    std::size_t AttachCount() const { return FAttachCount; } // attachments made since start
    void PurgeExpired();
    void Clear(); // detaches every idle attachment

private:
    struct TIdle {
        std::string Key;
        std::unique_ptr<TFbAttachment> Attachment;
        TClock::time_point Since;
    };
    std::string MakeKey(const std::string& connection, std::string_view user, std::string_view password) const;
    void Return(std::string key, std::unique_ptr<TFbAttachment> attachment);
    void ReaperLoop(std::stop_token stop);

    const std::chrono::seconds FIdleExpiry;
    const std::size_t FMaxIdlePerKey;
    const int FConnectTimeoutSeconds;
    TSecretDigest FDigest;
    mutable std::mutex FMutex;
    std::list<TIdle> FIdle; // most recently returned first
    std::atomic<std::size_t> FAttachCount{0};
    std::condition_variable_any FWake;
    std::jthread FReaper; // last member: it stops and joins before the rest goes away
};

} // namespace kalvo
