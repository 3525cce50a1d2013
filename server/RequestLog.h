#pragma once
// One line per request: time (UTC), client address, endpoint, database alias, user, rows, bytes,
// milliseconds and the outcome. Passwords never reach it; control characters in client-supplied
// fields are escaped so a request cannot forge log lines.
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kalvo {

struct TRequestRecord {
    std::string ClientAddress;
    std::string Endpoint;
    std::string Database;
    std::string User;
    std::size_t Rows = 0;
    std::size_t Bytes = 0;
    long long Milliseconds = 0;
    bool Failed = false;
    std::string Error;
};

std::string FormatRequestRecord(const TRequestRecord& record);

class TRequestLog {
public:
    explicit TRequestLog(std::ostream* out) : FOut(out) {} // nullptr: log nothing
    void Write(const TRequestRecord& record);
    void Message(std::string_view text); // start-up and shut-down lines

private:
    std::mutex FMutex;
    std::ostream* FOut;
};

} // namespace kalvo
