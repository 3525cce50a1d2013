/*
 * Holds one failure record per address and name in a map under one mutex. Admit hands out the wait
 * as a value and does not sleep, so the lock is held only for the bookkeeping. Failed and
 * Succeeded report the outcome afterwards with the same pair, which decides whether the record
 * grows or goes.
 */
#include "server/LoginThrottle.h"

#include <algorithm>

#include "server/UsersFile.h"

namespace kalvo {

// The zero byte keeps pairs apart that would join to the same text, such as "ab" + "c" and "a" +
// "bc".
std::string TLoginThrottle::Key(std::string_view address, std::string_view user) {
    std::string key(address);
    key += '\0';
    key += UpperAscii(user);
    return key;
}

std::optional<TLoginThrottle::TClock::duration> TLoginThrottle::Admit(std::string_view address, std::string_view user) {
    std::lock_guard lock(FMutex);
    auto it = FPairs.find(Key(address, user));
    if (it == FPairs.end()) return TClock::duration::zero();
    TPair& pair = it->second;
    const auto now = TClock::now();
    const auto start = std::max(now, pair.NextAllowed);
    // A refused attempt leaves NextAllowed as it was, so refusals do not push the pair's wait
    // further out.
    if (start - now > LongestWait) return std::nullopt;
    // The next attempt of the pair waits behind this one.
    const auto delay = std::min<TClock::duration>(LongestDelay, FirstDelay * (1 << std::min(pair.Failures - 1, 8)));
    // After a third failure the delay is 1000 ms: attempts arriving together right then get 1000,
    // 2000, 3000 and 4000 ms, and the fifth would need 5000 and is refused.
    pair.NextAllowed = start + delay;
    return start - now;
}

void TLoginThrottle::Failed(std::string_view address, std::string_view user) {
    std::lock_guard lock(FMutex);
    const auto now = TClock::now();
    // Makes room before the insertion below, so the map does not grow past MaxPairs.
    if (FPairs.size() >= MaxPairs) Forget(now);
    TPair& pair = FPairs[Key(address, user)];
    ++pair.Failures;
    pair.LastFailure = now;
    // Failures is at least 1 here. The delays run 250, 500, 1000, then 2000 ms; capping the shift
    // at 8 keeps the product small however long the failures go on.
    const auto delay = std::min<TClock::duration>(LongestDelay, FirstDelay * (1 << std::min(pair.Failures - 1, 8)));
    // A failure may only lengthen the wait: slots Admit has already given to queued attempts stay
    // reserved.
    pair.NextAllowed = std::max(pair.NextAllowed, now + delay);
}

void TLoginThrottle::Succeeded(std::string_view address, std::string_view user) {
    std::lock_guard lock(FMutex);
    FPairs.erase(Key(address, user));
}

void TLoginThrottle::Forget(TClock::time_point now) {
    std::erase_if(FPairs, [&](const auto& entry) { return now - entry.second.LastFailure > Memory; });
    // Still full: a flood of made-up names. The oldest failures go first.
    while (FPairs.size() >= MaxPairs) {
        auto oldest = std::min_element(FPairs.begin(), FPairs.end(), [](const auto& a, const auto& b) {
            return a.second.LastFailure < b.second.LastFailure;
        });
        FPairs.erase(oldest);
    }
}

} // namespace kalvo
