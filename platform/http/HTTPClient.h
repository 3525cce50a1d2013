#pragma once
// THTTPClient: a blocking HTTP/HTTPS client over libcurl, in the place of the platform's HTTP
// component. One object keeps one connection cache and one in-memory cookie engine, so cookies a
// server sets are sent back by the same object and by no other.
//
// Failures: an answer with an HTTP error status (400 and up) raises EHTTPProtocolError carrying the
// status and the status line ("HTTP/1.1 500 Internal Server Error"); a proxy that refuses its
// credentials (407) raises EHTTPProtocolError naming the proxy. A transport failure (refused,
// unreachable, TLS, a time-out) raises EHTTPError with a Portuguese text and libcurl's detail.
// Only http:// and https:// addresses are requested (an address with no scheme is taken as http);
// any other scheme (file://, ftp://...) raises EHTTPError before anything is read.
//
// Time-outs: the connection must be made within ConnectTimeoutSeconds, and once it is, an answer
// that delivers less than one byte a second over StallTimeoutSeconds (nothing at all, or a trickle)
// is given up; the whole request, however steadily its answer comes, ends after AnswerTimeoutSeconds.
// An answer body larger than MaxAnswerBytes is given up as soon as its length says so, or when that
// many bytes have come: nothing past the limit is kept, so memory stays near it whatever the server
// sends. Each of these ends the request with EHTTPError naming the address and the limit. A value of
// 0 or less takes the default.
//
// Redirects are not followed: the application server never sends one, so a 3xx answer raises
// EHTTPProtocolError naming where it pointed (a wrong base address, or something else answering).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvo {

class TCancelFlag;

struct TProxyParams {
    std::string ProxyServer; // empty: no proxy, whatever the environment's *_proxy says
    int ProxyPort = 0;
    std::string ProxyUsername;
    std::string ProxyPassword;
    bool BasicAuthentication = false; // send ProxyUsername/ProxyPassword as basic credentials

    void Clear() { *this = TProxyParams{}; }
};

class THTTPClient {
public:
    THTTPClient();
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;
    THTTPClient& operator=(const THTTPClient&) = delete;

    TProxyParams ProxyParams;
    // With a flag, each request runs on a worker thread while this thread gives the message loop
    // its turns; raising the flag aborts the transfer and the request raises ECancelled. Not
    // owned; null (the default) blocks in the request.
    const TCancelFlag* CancelFlag = nullptr;

    static constexpr int DefaultConnectTimeoutSeconds = 15;
    static constexpr int DefaultStallTimeoutSeconds = 60;
    static constexpr int DefaultAnswerTimeoutSeconds = 300;
    // The application server's own default answer limit; such an answer and the table loaded from it
    // take about 2.5 times as much (bench/web/answer_limit.cpp), within a 32-bit host's 2 GB.
    static constexpr long long DefaultMaxAnswerBytes = 256LL << 20;
    int ConnectTimeoutSeconds = DefaultConnectTimeoutSeconds;
    int StallTimeoutSeconds = DefaultStallTimeoutSeconds;
    int AnswerTimeoutSeconds = DefaultAnswerTimeoutSeconds;
    long long MaxAnswerBytes = DefaultMaxAnswerBytes;
    // MaxAnswerBytes as it applies (the default for 0 or less; never past what this build can address).
    std::size_t AnswerLimit() const;
    // "256 MB", or the bytes when the limit is not a whole number of MB.
    static std::string LimitText(std::size_t bytes);

    static constexpr std::string_view FormContentType = "application/x-www-form-urlencoded";

    // POST `body` as given; the answer body as text (the bytes as received).
    std::string Post(const std::string& url, std::string_view body, std::string_view contentType = FormContentType);
    // The same, the answer body as bytes (received into them, not copied).
    std::vector<std::uint8_t> PostBytes(const std::string& url, std::string_view body,
                                        std::string_view contentType = FormContentType);

    // Aborts the running request and every later one (EHTTPError "Operação cancelada"); safe from
    // another thread or after a signal.
    void Cancel() { FCancelled = true; }

    // Status code and content type of the last answer (0 / empty before the first).
    int ResponseCode() const { return FResponseCode; }
    const std::string& ResponseContentType() const { return FResponseContentType; }

    // Form encoding of one value, over its code page 1252 bytes: blank → "+", ASCII letters and
    // digits unchanged, every other byte → "%" and two upper-case hex digits. Empty stays empty.
    static std::string EncodeFormValue(std::string_view cp1252Bytes);
    // "name=value" pairs, values converted from UTF-8 to code page 1252 and encoded, names as they
    // are, joined by "&"; with trailingAmpersand one more "&" follows the last pair.
    static std::string EncodeFormFields(const std::vector<std::pair<std::string, std::string>>& fields,
                                        bool trailingAmpersand = false);

private:
    // The body goes into `text` or, when that is null, into `bytes`.
    void Perform(const std::string& url, std::string_view body, std::string_view contentType, std::string* text,
                 std::vector<std::uint8_t>* bytes);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    std::atomic<bool> FCancelled{false};
    int FResponseCode = 0;
    std::string FResponseContentType;
};

} // namespace kalvo
