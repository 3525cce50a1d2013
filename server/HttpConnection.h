#pragma once
// The server's own loop over one accepted connection, around the library's request processing: the
// library's loop has no hook on its connections and reads each request through a fresh buffer, which
// loses pipelined requests already read. Here one buffered stream serves the connection's requests
// in turn, and bounds the whole time a request's header and body may take to arrive, not only each
// silence, so a sender that trickles a byte now and then cannot hold its thread for long.
//
// Each request is read by THttpRequestParser, never by the library's own lenient reader: a request
// whose framing is wrong is answered (400, or 431 for a header over its limits) and the connection
// closed, since nothing after it can be trusted to start a request. A request read whole is handed
// to the library rewritten in one plain form (its fields, the body with its length), so the library
// only routes it and writes the answer.
#include <httplib.h>

#include "server/HttpRequestParser.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kalvo {

struct THttpConnectionLimits {
    std::chrono::milliseconds ReadSilence{10000};  // the longest wait for the next bytes of a request
    std::chrono::milliseconds WriteSilence{30000}; // the longest wait for the client to take bytes
    std::chrono::milliseconds KeepAlive{5000};     // the longest idle wait for the next request
    std::chrono::milliseconds ReceiveLimit{60000}; // the whole header and body of one request
    // Per connection. The request after the last one allowed is answered 503 and the connection
    // closed; when no request waits behind the last one, its own answer closes the connection instead.
    std::size_t MaxRequests = 100;
    THttpRequestLimits Request;
};

class THttpConnectionStream : public httplib::Stream {
public:
    // `ssl` (owned by the caller) for TLS, nullptr for plain TCP. `cut`, when given, ends every wait
    // to write once it says so (the server stopping past its grace time).
    THttpConnectionStream(socket_t sock, SSL* ssl, const THttpConnectionLimits& limits, std::function<bool()> cut = {});

    // Waits for the next request's first bytes (false when none came within the keep-alive time, the
    // client closed, or `stopping` says so); its receive time starts then.
    bool WaitForRequest(const std::function<bool()>& stopping);

    // The bytes read and not yet taken; Take marks `n` of them taken; More reads more after them
    // (false on time-out, error or end).
    std::string_view Pending() const { return std::string_view(FBuffer).substr(FAt); }
    void Take(std::size_t n) { FAt += n; }
    bool More() { return Fill(); }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return FSocket; }

private:
    using TClock = std::chrono::steady_clock;
    // Waits for the socket (POLLIN or POLLOUT) at most `wait`; true when it is ready.
    bool Wait(short events, std::chrono::milliseconds wait) const;
    bool WaitUnlessCut(short events, std::chrono::milliseconds wait) const;
    bool WaitToRead(short events) const;  // within the read wait, unless cut first
    bool WaitToWrite(short events) const; // within the write silence, unless cut first
    bool Fill();                          // reads more into the buffer; false on time-out, error or end
    std::chrono::milliseconds ReadWait() const;

    socket_t FSocket;
    SSL* FSsl;
    THttpConnectionLimits FLimits;
    std::string FBuffer;
    std::size_t FAt = 0;
    std::optional<TClock::time_point> FReceiveDeadline;
    std::function<bool()> FCut;
};

// Serves an accepted connection (TLS handshake first when `context` is given) until it closes, its
// keep-alive ends or `stopping` says so (the answer under way is then the last); `process` handles
// one request (the library's process_request) and tells whether the connection goes on; `cut` ends
// a write that waits for the client. Closes the socket.
void ServeHttpConnection(socket_t sock, SSL_CTX* context, const THttpConnectionLimits& limits,
                         const std::function<bool()>& stopping,
                         const std::function<bool(httplib::Stream&, bool closeConnection, bool& closed)>& process,
                         const std::function<bool()>& cut = {});

} // namespace kalvo
