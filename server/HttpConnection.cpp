#include "server/HttpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/app/CodePage1252.h"
#include "server/ErrorPage.h"

namespace kalvo {

namespace {

constexpr std::size_t ReadChunk = 16 * 1024;
// Waits are cut into steps this long, so a stopping server is noticed soon.
constexpr std::chrono::milliseconds Step{100};

// For another address family `ip` becomes empty and `port` keeps the caller's value, which is why
// SocketAddress zeroes it first.
void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

// The address `query` (getpeername or getsockname) gives of a socket; empty and 0 when it fails.
void SocketAddress(int socket, int (*query)(int, sockaddr*, socklen_t*), std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    port = 0;
    ip.clear();
    if (query(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
}

} // namespace

THttpConnectionStream::THttpConnectionStream(socket_t sock, SSL* ssl, const THttpConnectionLimits& limits,
                                             std::function<bool()> cut)
    : FSocket(sock), FSsl(ssl), FLimits(limits), FCut(std::move(cut)) {}

// True also when poll reports an error or a hang-up; the read or write that follows then finds
// out. A signal restarts the wait at full length.
bool THttpConnectionStream::Wait(short events, std::chrono::milliseconds wait) const {
    pollfd poller{FSocket, events, 0};
    for (;;) {
        // A negative time would make poll wait forever, hence the floor of 0.
        const int rc = ::poll(&poller, 1, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

bool THttpConnectionStream::WaitUnlessCut(short events, std::chrono::milliseconds wait) const {
    if (!FCut) return Wait(events, wait);
    const auto end = TClock::now() + wait;
    for (;;) {
        if (FCut()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
        if (left <= std::chrono::milliseconds(0)) return false;
        if (Wait(events, std::min(left, Step))) return true;
    }
}

bool THttpConnectionStream::WaitToRead(short events) const { return WaitUnlessCut(events, ReadWait()); }

bool THttpConnectionStream::WaitToWrite(short events) const { return WaitUnlessCut(events, FLimits.WriteSilence); }

// The shorter of the silence limit and the time left to the deadline: with 10 s of silence allowed
// and 4 s left it is 4 s, and after the deadline 0.
std::chrono::milliseconds THttpConnectionStream::ReadWait() const {
    std::chrono::milliseconds wait = FLimits.ReadSilence;
    if (FReceiveDeadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*FReceiveDeadline - TClock::now());
        wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    return wait;
}

bool THttpConnectionStream::Fill() {
    // What was taken goes; what was not (an unfinished header or chunk line) stays in front.
    FBuffer.erase(0, FAt);
    FAt = 0;
    char chunk[ReadChunk];
    for (;;) {
        if (FReceiveDeadline && TClock::now() >= *FReceiveDeadline) return false;
        if (FSsl) {
            const int n = SSL_read(FSsl, chunk, sizeof chunk);
            if (n > 0) {
                FBuffer.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            const int error = SSL_get_error(FSsl, n);
            if (error == SSL_ERROR_WANT_READ) {
                if (!WaitToRead(POLLIN)) return false;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                if (!WaitToRead(POLLOUT)) return false;
            } else {
                return false;
            }
        } else {
            const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
            if (n > 0) {
                FBuffer.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (!WaitToRead(POLLIN)) return false;
        }
    }
}

bool THttpConnectionStream::WaitForRequest(const std::function<bool()>& stopping) {
    // The previous request's deadline must not cut the idle wait short.
    FReceiveDeadline.reset();
    const auto end = TClock::now() + FLimits.KeepAlive;
    // Bytes already read (a pipelined request) or held by TLS are the next request's.
    while (FAt == FBuffer.size() && !(FSsl && SSL_pending(FSsl) > 0)) {
        if (stopping()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
        if (left <= std::chrono::milliseconds(0)) return false;
        // With a keep-alive of 250 ms the waits are about 100, 100 and 50 ms, with `stopping`
        // asked before each.
        if (Wait(POLLIN, std::min(left, Step))) {
            if (!Fill()) return false;
        }
    }
    // The limit for receiving starts once the first bytes are there, so idle time does not count
    // against the request.
    FReceiveDeadline = TClock::now() + FLimits.ReceiveLimit;
    return !stopping();
}

bool THttpConnectionStream::is_readable() const {
    // Bytes in FBuffer or inside the TLS layer are invisible to poll, so they are checked before
    // the socket.
    return FAt < FBuffer.size() || (FSsl && SSL_pending(FSsl) > 0) || Wait(POLLIN, ReadWait());
}

bool THttpConnectionStream::is_writable() const { return WaitToWrite(POLLOUT); }

// Gives what is buffered, up to `size`, and reads the socket only when nothing is left. A closed
// connection is -1 too, not 0.
ssize_t THttpConnectionStream::read(char* ptr, size_t size) {
    if (FAt == FBuffer.size() && !Fill()) return -1;
    const std::size_t n = std::min(size, FBuffer.size() - FAt);
    std::copy_n(FBuffer.data() + FAt, n, ptr);
    FAt += n;
    return static_cast<ssize_t>(n);
}

ssize_t THttpConnectionStream::write(const char* ptr, size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (FSsl) {
            const int n = SSL_write(FSsl, ptr + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(FSsl, n);
            const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || !WaitToWrite(events)) return -1;
        } else {
            const ssize_t n = ::send(FSocket, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !WaitToWrite(POLLOUT)) return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

void THttpConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    SocketAddress(FSocket, ::getpeername, ip, port);
}

void THttpConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    SocketAddress(FSocket, ::getsockname, ip, port);
}

namespace {

// The TLS session of a connection, shut down cleanly only after a clean end.
class TTlsSession {
public:
    explicit TTlsSession(SSL* ssl) : FSsl(ssl) {}
    ~TTlsSession() {
        if (!FSsl) return;
        if (Clean) SSL_shutdown(FSsl);
        SSL_free(FSsl);
    }
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;
    SSL* Get() const { return FSsl; }
    // False until the handshake succeeds, since SSL_shutdown must not follow a failed one.
    bool Clean = false;

private:
    SSL* FSsl;
};

// The library reads the request from here: the plain form of a request already read; the answer
// goes to the connection.
class TReplayStream : public httplib::Stream {
public:
    TReplayStream(THttpConnectionStream& connection, std::string request)
        : FConnection(connection), FRequest(std::move(request)) {}
    bool is_readable() const override { return FAt < FRequest.size(); }
    bool is_writable() const override { return FConnection.is_writable(); }
    ssize_t read(char* ptr, size_t size) override {
        if (FAt == FRequest.size()) return -1;
        const std::size_t n = std::min(size, FRequest.size() - FAt);
        std::copy_n(FRequest.data() + FAt, n, ptr);
        FAt += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override { return FConnection.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        FConnection.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        FConnection.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return FConnection.socket(); }

private:
    THttpConnectionStream& FConnection;
    const std::string FRequest;
    std::size_t FAt = 0;
};

// The request as the library reads it: its line and fields, then the body with its length. A
// connection that closes after it says so, in the form the library looks for.
std::string PlainRequest(const THttpRequest& request, bool close) {
    std::string text =
        request.Method + " " + request.Target + (request.Version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    for (const auto& [name, value] : request.Fields) text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(request.Body.size()) + "\r\n";
    if (close) {
        text += "Connection: close\r\n";
    } else if (request.Version == 10) {
        text += "Connection: Keep-Alive\r\n";
    }
    if (request.BodyOverLimit) text += std::string(BodyOverLimitField) + ": 1\r\n";
    text += "\r\n";
    text += request.Body;
    return text;
}

const char* StatusText(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Service Unavailable";
    }
}

// An answer the connection gives itself, before it closes: the server's error page with the status.
void Refuse(THttpConnectionStream& stream, int status, const std::string& message) {
    const std::string page = Utf8ToCp1252(MakeErrorPage(message));
    const std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
        "\r\nContent-Type: text/html; charset=windows-1252\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\nConnection: close\r\n\r\n";
    stream.write((head + page).data(), head.size() + page.size());
}

// Reads one request into `parser`: false when the connection ended or went silent before it was
// whole (nothing is answered then). A client that waits to be told to send its body (Expect:
// 100-continue) is told once the header is in.
bool ReadRequest(THttpConnectionStream& stream, THttpRequestParser& parser) {
    bool continued = false;
    for (;;) {
        std::size_t taken = 0;
        if (!stream.Pending().empty()) stream.Take(taken = parser.Put(stream.Pending()));
        const auto state = parser.State();
        if (state == THttpRequestParser::TState::Done || state == THttpRequestParser::TState::Fault) return true;
        if (state == THttpRequestParser::TState::HeaderDone && parser.Request().ExpectContinue && !continued &&
            stream.Pending().empty()) {
            static constexpr std::string_view Continue = "HTTP/1.1 100 Continue\r\n\r\n";
            if (stream.write(Continue.data(), Continue.size()) < 0) return false;
            continued = true;
        }
        // More bytes only when those at hand are used up or cannot go on without more.
        if ((taken == 0 || stream.Pending().empty()) && !stream.More()) return false;
    }
}

bool Handshake(SSL* ssl, socket_t sock, std::chrono::milliseconds limit) {
    // The limit covers the whole handshake: each wait gets only what remains of it.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int rc = SSL_accept(ssl);
        if (rc == 1) return true;
        const int error = SSL_get_error(ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) return false;
        pollfd poller{sock, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (::poll(&poller, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
}

// How a connection's requests ended: cleanly, on a failed answer (a cut stream above all, which ends
// without a goodbye), or on an answer sent while the client may still be sending.
enum class TEnd { Clean, Cut, Linger };

// After an answer sent while the client may still be sending (a refused request, an unread body):
// closing with its bytes unread would reset the connection, and the reset can reach the client
// before it has read the answer. So the sending side is closed and what comes is read and dropped
// until the client closes, falls silent or sends too much.
void Linger(socket_t sock) {
    ::shutdown(sock, SHUT_WR);
    constexpr auto Silence = std::chrono::seconds(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t dropped = 0;
    char chunk[ReadChunk];
    while (dropped < (std::size_t{16} << 20) && std::chrono::steady_clock::now() < end) {
        pollfd poller{sock, POLLIN, 0};
        const int rc = ::poll(&poller, 1, static_cast<int>(std::chrono::milliseconds(Silence).count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return;
        const ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        dropped += static_cast<std::size_t>(n);
    }
}

// Serves the connection's requests in turn.
TEnd ServeRequests(THttpConnectionStream& stream, const THttpConnectionLimits& limits,
                   const std::function<bool()>& stopping,
                   const std::function<bool(httplib::Stream&, bool closeConnection, bool& closed)>& process) {
    for (std::size_t served = 0; stream.WaitForRequest(stopping);) {
        THttpRequestParser parser(limits.Request);
        if (!ReadRequest(stream, parser)) return TEnd::Clean;
        if (parser.State() == THttpRequestParser::TState::Fault) {
            Refuse(stream, parser.FaultStatus(), "Requisição HTTP recusada: " + parser.FaultReason());
            return TEnd::Linger;
        }
        if (++served > limits.MaxRequests) {
            Refuse(stream, 503,
                   "Esta conexão já levou " + std::to_string(limits.MaxRequests) +
                       " requisições, o limite deste servidor; as seguintes vão por uma conexão nova");
            return TEnd::Linger;
        }
        const THttpRequest& request = parser.Request();
        // A stated body over the limit was never read, so nothing after it can be found.
        const bool close = !request.KeepAlive || request.BodyUnread ||
                           (served == limits.MaxRequests && stream.Pending().empty()) || stopping();
        TReplayStream replay(stream, PlainRequest(request, close));
        bool closed = false;
        if (!process(replay, close, closed)) return TEnd::Cut;
        if (closed || close) return request.BodyUnread || !stream.Pending().empty() ? TEnd::Linger : TEnd::Clean;
    }
    return TEnd::Clean;
}

} // namespace

void ServeHttpConnection(socket_t sock, SSL_CTX* context, const THttpConnectionLimits& limits,
                         const std::function<bool()>& stopping,
                         const std::function<bool(httplib::Stream&, bool closeConnection, bool& closed)>& process,
                         const std::function<bool()>& cut) {
    // Non-blocking: every wait is a poll with its own limit.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    TEnd end = TEnd::Clean;
    {
        TTlsSession tls(context ? SSL_new(context) : nullptr);
        bool ready = !context;
        if (tls.Get() && SSL_set_fd(tls.Get(), sock) == 1) ready = Handshake(tls.Get(), sock, limits.ReadSilence);
        if (ready) {
            THttpConnectionStream stream(sock, tls.Get(), limits, cut);
            end = ServeRequests(stream, limits, stopping, process);
            tls.Clean = end != TEnd::Cut;
        }
    }
    if (end == TEnd::Linger) Linger(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace kalvo
