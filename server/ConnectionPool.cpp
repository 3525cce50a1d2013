/*
 * Lends out database attachments and keeps returned ones idle for the next request with the same
 * key. A lease carries its key and attachment, and on its end hands both to Return, which stores
 * the attachment or lets it go. A reaper thread purges those idle too long. The idle list is
 * shared under FMutex, while attaching and detaching happen outside it so one slow server does not
 * block other requests. Leases hold a pointer to the pool, so they must end before it does.
 */
#include "server/ConnectionPool.h"

#include <vector>

#include "server/UsersFile.h"

namespace kalvo {

TConnectionPool::TLease::TLease(TLease&& other) noexcept
    : FPool(other.FPool), FKey(std::move(other.FKey)), FAttachment(std::move(other.FAttachment)),
      FReused(other.FReused) {
    // Without its pool pointer the moved-from lease returns nothing when it is destroyed.
    other.FPool = nullptr;
}

TConnectionPool::TLease& TConnectionPool::TLease::operator=(TLease&& other) noexcept {
    if (this != &other) {
        // The attachment held so far goes back to its pool before being overwritten; the
        // self-assignment test keeps this from giving away the lease's own.
        Release();
        FPool = other.FPool;
        FKey = std::move(other.FKey);
        FAttachment = std::move(other.FAttachment);
        FReused = other.FReused;
        other.FPool = nullptr;
    }
    return *this;
}

TConnectionPool::TLease::~TLease() { Release(); }

// With no attachment left, Release has nothing to return, so this one never becomes idle.
void TConnectionPool::TLease::Discard() { FAttachment.reset(); }

void TConnectionPool::TLease::Release() {
    if (FPool && FAttachment) FPool->Return(std::move(FKey), std::move(FAttachment));
    FAttachment.reset();
    FPool = nullptr;
}

TConnectionPool::TConnectionPool(std::chrono::seconds idleExpiry, std::size_t maxIdlePerKey, int connectTimeoutSeconds)
    : FIdleExpiry(idleExpiry), FMaxIdlePerKey(maxIdlePerKey), FConnectTimeoutSeconds(connectTimeoutSeconds) {
    FReaper = std::jthread([this](std::stop_token stop) { ReaperLoop(stop); });
}

TConnectionPool::~TConnectionPool() {
    FReaper.request_stop();
    FWake.notify_all();
    if (FReaper.joinable()) FReaper.join();
    // Runs after the join, so the reaper is no longer working on the list.
    Clear();
}

// The NUL separators keep the parts apart: connection "a" with user "bc" cannot give the same key
// as "ab" with "c". The user is upper-cased, so names differing only in ASCII case share
// attachments, and the password goes in only as a digest.
std::string TConnectionPool::MakeKey(const std::string& connection, std::string_view user,
                                     std::string_view password) const {
    std::string key = connection;
    key += '\0';
    key += UpperAscii(user);
    key += '\0';
    key += FDigest.Digest(password);
    return key;
}

TConnectionPool::TLease TConnectionPool::Acquire(const std::string& connection, std::string_view user,
                                                 std::string_view password) {
    TLease lease;
    lease.FPool = this;
    lease.FKey = MakeKey(connection, user, password);
    {
        std::lock_guard lock(FMutex);
        for (auto it = FIdle.begin(); it != FIdle.end(); ++it) {
            // Expiry is tested here as well, because an expired entry stays listed until the
            // reaper's next pass.
            if (it->Key == lease.FKey && TClock::now() - it->Since < FIdleExpiry) {
                lease.FAttachment = std::move(it->Attachment);
                lease.FReused = true;
                FIdle.erase(it);
                return lease;
            }
        }
    }
    // If the attach throws, the lease holds no attachment, so its destructor returns nothing and
    // the count stays unchanged.
    lease.FAttachment = std::make_unique<TFbAttachment>(connection, user, password, FConnectTimeoutSeconds);
    ++FAttachCount;
    return lease;
}

TConnectionPool::TLease TConnectionPool::AcquireFresh(const std::string& connection, std::string_view user,
                                                      std::string_view password) {
    TLease lease;
    lease.FPool = this;
    lease.FKey = MakeKey(connection, user, password);
    lease.FAttachment = std::make_unique<TFbAttachment>(connection, user, password, FConnectTimeoutSeconds);
    ++FAttachCount;
    return lease;
}

void TConnectionPool::DropIdle(const std::string& connection) {
    std::vector<std::unique_ptr<TFbAttachment>> dropped;
    {
        std::lock_guard lock(FMutex);
        // The separator ends the match at the whole connection string, so dropping "db1" leaves
        // "db10" alone.
        const std::string prefix = connection + '\0';
        for (auto it = FIdle.begin(); it != FIdle.end();) {
            if (it->Key.starts_with(prefix)) {
                dropped.push_back(std::move(it->Attachment));
                it = FIdle.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Detached here, outside the lock.
}

bool TConnectionPool::HasIdle(const std::string& connection, std::string_view user, std::string_view password) const {
    std::string key = MakeKey(connection, user, password);
    std::lock_guard lock(FMutex);
    for (const auto& idle : FIdle) {
        if (idle.Key == key && TClock::now() - idle.Since < FIdleExpiry) return true;
    }
    return false;
}

void TConnectionPool::Return(std::string key, std::unique_ptr<TFbAttachment> attachment) {
    // Declared outside the locked block, so an attachment that is not kept is destroyed after the
    // mutex is released.
    std::unique_ptr<TFbAttachment> surplus;
    {
        std::lock_guard lock(FMutex);
        std::size_t sameKey = 0;
        for (const auto& idle : FIdle) sameKey += idle.Key == key ? 1 : 0;
        // With a limit of 2 and two idle entries for the key, a third is let go. An expiry of zero
        // keeps none.
        if (sameKey < FMaxIdlePerKey && FIdleExpiry.count() > 0) {
            FIdle.push_front({std::move(key), std::move(attachment), TClock::now()});
        } else {
            surplus = std::move(attachment);
        }
    }
    // Detaching talks to the database; never under the lock.
}

std::size_t TConnectionPool::IdleCount() const {
    std::lock_guard lock(FMutex);
    return FIdle.size();
}

void TConnectionPool::PurgeExpired() {
    // Outlives the lock, so the expired attachments are destroyed once the mutex is free.
    std::vector<std::unique_ptr<TFbAttachment>> expired;
    {
        std::lock_guard lock(FMutex);
        auto now = TClock::now();
        for (auto it = FIdle.begin(); it != FIdle.end();) {
            if (now - it->Since >= FIdleExpiry) {
                expired.push_back(std::move(it->Attachment));
                it = FIdle.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void TConnectionPool::Clear() {
    std::list<TIdle> all;
    {
        std::lock_guard lock(FMutex);
        // Swapping empties the shared list in one short step; the attachments are destroyed with
        // the local list, after the unlock.
        all.swap(FIdle);
    }
}

void TConnectionPool::ReaperLoop(std::stop_token stop) {
    // A quarter of the expiry, but at least 200 ms so that a tiny or zero expiry does not make the
    // loop spin. An expiry of 60 s gives a pass every 15 s, so an attachment may stay idle for
    // about 75 s.
    auto period = std::max<std::chrono::milliseconds>(
        std::chrono::milliseconds(200), std::chrono::duration_cast<std::chrono::milliseconds>(FIdleExpiry) / 4);
    std::mutex waitMutex;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(waitMutex);
            // The predicate is always false, so only the period's end or a stop request ends the
            // wait. The local mutex guards no data; it leaves FMutex free while the thread sleeps.
            FWake.wait_for(lock, stop, period, [] { return false; });
        }
        if (stop.stop_requested()) break;
        PurgeExpired();
    }
}

} // namespace kalvo
