#pragma once
// One HTTP/1.x request read by the framing rules and nothing looser: Boost.Beast's parser (a hardened,
// widely fuzzed one) reads the request line, the fields, the lengths and the chunks, and this layer
// refuses on top what Beast lets through by design but this server must not guess at: a version other
// than 1.0 and 1.1, a method no one defined, a second Content-Length even with the same value, a
// transfer coding other than exactly "chunked" (or any in HTTP/1.0), too many fields. A request that
// breaks a rule is a fault: the connection cannot tell where the next request starts, so it is
// answered and closed.
//
// The parser is fed the bytes as they come (Put) and keeps what it has read of the request: its
// line, its fields (without the framing ones) and its body, up to the body limit. A body over the
// limit is read through and dropped when chunked, so the connection stays in step; a stated length
// over the limit ends the read at the header, and the connection closes after the answer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo {

// Set by the connection on the request it hands on when the body was not kept (and dropped from what
// a client sends), so the answer can say the request was over the limit.
inline constexpr std::string_view BodyOverLimitField = "X-Krv-Body-Over-Limit";

struct THttpRequestLimits {
    std::size_t MaxHeaderBytes = 64 * 1024; // request line and fields
    std::size_t MaxHeaderFields = 100;
    std::size_t MaxBodyBytes = 1024 * 1024;
};

struct THttpRequest {
    std::string Method;
    std::string Target;
    int Version = 11; // 10 or 11
    // Without Content-Length, Transfer-Encoding, Connection, Expect, Keep-Alive and BodyOverLimitField.
    std::vector<std::pair<std::string, std::string>> Fields;
    std::string Body;
    bool BodyOverLimit = false; // the body was not kept
    bool BodyUnread = false;    // nor read: its stated length was over the limit
    bool KeepAlive = true;      // what the client asked for
    bool ExpectContinue = false;
};

class THttpRequestParser {
public:
    enum class TState { NeedMore, HeaderDone, Done, Fault };
    explicit THttpRequestParser(const THttpRequestLimits& limits);
    ~THttpRequestParser();
    THttpRequestParser(const THttpRequestParser&) = delete;
    THttpRequestParser& operator=(const THttpRequestParser&) = delete;

    // Reads what it can of `bytes`; how many it took. The bytes it leaves (an incomplete header or
    // chunk line) must come again, followed by more, on the next call. After HeaderDone the next call
    // reads the body. Done: the request is complete (or its body will not be read: BodyOverLimit with
    // a stated length).
    std::size_t Put(std::string_view bytes);
    TState State() const { return FState; }
    // Whether any byte of a request was taken: a connection that ends before one is only closed.
    bool Started() const { return FStarted; }

    const THttpRequest& Request() const;
    THttpRequest& Request();
    // The fault's answer: the status (400, or 431 for a header over its limits) and what was wrong,
    // in Portuguese.
    int FaultStatus() const { return FFaultStatus; }
    const std::string& FaultReason() const { return FFaultReason; }

private:
    class TBeastParser;
    std::unique_ptr<TBeastParser> FParser;
    TState FState = TState::NeedMore;
    bool FStarted = false;
    int FFaultStatus = 0;
    std::string FFaultReason;
};

} // namespace kalvo
