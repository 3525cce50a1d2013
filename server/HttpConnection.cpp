/*
 * Serves the HTTP requests of one socket, plain or TLS, with a time limit on each wait.
 * ServeHttpConnection does the handshake, then alternates between WaitForRequest and the caller's
 * `process`, which reads and writes through the stream. Incoming bytes pass through FBuffer, where
 * FAt marks the first unread one. WaitForRequest sets the receive deadline that later reads of
 * that request obey, so it must come before each request.
 */
#include "server/HttpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

THttpConnectionStream::THttpConnectionStream(socket_t sock, SSL* ssl, const THttpConnectionLimits& limits)
    : FSocket(sock), FSsl(ssl), FLimits(limits) {}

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

// Adds at least one byte to the buffer, or returns false for the peer's end, an error or a
// time-out alike.
bool THttpConnectionStream::Fill() {
    if (FAt == FBuffer.size()) {
        FBuffer.clear();
        FAt = 0;
    }
    char chunk[ReadChunk];
    for (;;) {
        // Checked on every turn, and so on every refill: a peer that sends a byte now and then
        // keeps resetting the silence limit but cannot pass the deadline.
        if (FReceiveDeadline && TClock::now() >= *FReceiveDeadline) return false;
        if (FSsl) {
            const int n = SSL_read(FSsl, chunk, sizeof chunk);
            if (n > 0) {
                FBuffer.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            const int error = SSL_get_error(FSsl, n);
            if (error == SSL_ERROR_WANT_READ) {
                if (!Wait(POLLIN, ReadWait())) return false;
            } else if (error == SSL_ERROR_WANT_WRITE) {
                // TLS may have to send protocol data before it can go on reading, so a read can
                // wait for room to write.
                if (!Wait(POLLOUT, ReadWait())) return false;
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
            if (!Wait(POLLIN, ReadWait())) return false;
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

bool THttpConnectionStream::is_writable() const { return Wait(POLLOUT, FLimits.WriteSilence); }

// Gives what is buffered, up to `size`, and reads the socket only when nothing is left. A closed
// connection is -1 too, not 0.
ssize_t THttpConnectionStream::read(char* ptr, size_t size) {
    if (FAt == FBuffer.size() && !Fill()) return -1;
    const std::size_t n = std::min(size, FBuffer.size() - FAt);
    std::copy_n(FBuffer.data() + FAt, n, ptr);
    FAt += n;
    return static_cast<ssize_t>(n);
}

// Sends everything or returns -1, when part may already have gone out. WriteSilence limits each
// wait, not the whole write.
ssize_t THttpConnectionStream::write(const char* ptr, size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (FSsl) {
            // The length is an int here, hence the 1 GB cap. After a wait `done` is unchanged, so
            // the retry passes the same pointer and length, as OpenSSL expects.
            const int n = SSL_write(FSsl, ptr + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 30)));
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            const int error = SSL_get_error(FSsl, n);
            const short events = error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || !Wait(events, FLimits.WriteSilence))
                return -1;
        } else {
            // MSG_NOSIGNAL makes a closed peer an error result instead of a SIGPIPE that would end
            // the process.
            const ssize_t n = ::send(FSocket, ptr + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, FLimits.WriteSilence)) return -1;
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

} // namespace

void ServeHttpConnection(socket_t sock, SSL_CTX* context, const THttpConnectionLimits& limits,
                         const std::function<bool()>& stopping,
                         const std::function<bool(httplib::Stream&, bool closeConnection, bool& closed)>& process) {
    // Non-blocking: every wait is a poll with its own limit.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    {
        TTlsSession tls(context ? SSL_new(context) : nullptr);
        // Only a plain connection is ready at once. If the TLS session cannot be made, this stays
        // false and nothing is served unencrypted.
        bool ready = !context;
        if (tls.Get() && SSL_set_fd(tls.Get(), sock) == 1) ready = Handshake(tls.Get(), sock, limits.ReadSilence);
        if (ready) {
            THttpConnectionStream stream(sock, tls.Get(), limits);
            tls.Clean = true;
            // With MaxRequests of 3, `left` runs 3, 2, 1, and the third call tells `process` to
            // close the connection. An idle time-out or a stopping server also ends the loop, with
            // Clean still true.
            for (std::size_t left = limits.MaxRequests; left > 0 && stream.WaitForRequest(stopping); --left) {
                bool closed = false;
                if (!process(stream, left == 1, closed)) {
                    tls.Clean = false; // a failed answer (a cut stream above all) ends without a goodbye
                    break;
                }
                if (closed) break;
            }
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

} // namespace kalvo
