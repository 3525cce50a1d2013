#pragma once
// Slows down wrong passwords per client address and user name: after a failure the pair's next
// check waits a delay that doubles with each failure, and attempts that arrive together are spaced
// by it. An attempt that would wait too long is turned away at once, so a flood holds nothing.
// A success clears the pair. Other users behind the same address are never slowed.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo {

class TLoginThrottle {
public:
    using TClock = std::chrono::steady_clock;

    // The wait before this attempt may be checked (zero for a pair without failures), or nullopt
    // when the pair must come back later.
    std::optional<TClock::duration> Admit(std::string_view address, std::string_view user);
    void Failed(std::string_view address, std::string_view user);
    void Succeeded(std::string_view address, std::string_view user);

    static constexpr std::chrono::milliseconds FirstDelay{250};
    static constexpr std::chrono::milliseconds LongestDelay{2000};
    static constexpr std::chrono::milliseconds LongestWait{4000};
    static constexpr std::chrono::minutes Memory{10}; // a pair's failures are forgotten after this
    static constexpr std::size_t MaxPairs = 100000;

private:
    struct TPair {
        int Failures = 0;
        TClock::time_point NextAllowed;
        TClock::time_point LastFailure;
    };
    static std::string Key(std::string_view address, std::string_view user);
    void Forget(TClock::time_point now); // under the lock

    std::mutex FMutex;
    std::map<std::string, TPair> FPairs;
};

} // namespace kalvo
