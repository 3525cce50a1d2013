/*
 * Runs a small HTTP peer on Winsock. One thread accepts connections and gives each its own thread,
 * which cuts requests out of the byte stream and sends back what the test's callback returns. The
 * threads poll a shared stop flag, and a mutex guards the request log and the list of peers.
 * Tear-down depends on order: the accepting thread ends first, then the connections, and the
 * sockets are closed last.
 */
#include "tests/windows/LoopbackServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kalvo::test {

namespace {

// True once `peer` has data to read or has closed; false after `milliseconds` without either.
bool Readable(SOCKET peer, int milliseconds) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(peer, &ready);
    // Splits the wait into seconds and microseconds: 50 ms gives {0, 50000}, 1500 ms gives {1,
    // 500000}.
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return select(0, &ready, nullptr, nullptr, &wait) > 0;
}

// Header names are case-insensitive, so the search runs on a lowered copy. The 17 skips
// "\r\ncontent-length:", and strtoul skips the blank after it. A head without the header counts as
// having no body.
std::size_t ContentLength(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

} // namespace

TLoopbackServer::TLoopbackServer(TAnswer answer) : FAnswer(std::move(answer)) {
    Listen(8);
    FAccept = std::thread([this] {
        while (!FStop) {
            if (!Readable(FListen, 50)) continue;
            const SOCKET peer = accept(FListen, nullptr, nullptr);
            if (peer == INVALID_SOCKET) continue;
            // Held until both lists are updated; the peer is recorded so that the destructor can
            // shut it down.
            std::lock_guard guard(FLock);
            FPeers.push_back(peer);
            FThreads.emplace_back([this, peer] { Serve(peer); });
        }
    });
}

TLoopbackServer::TLoopbackServer(TBacklogged) {
    Listen(0);
    // Fill the accept queue: later connects get no answer and wait.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(FPort));
    for (int i = 0; i < 4; ++i) {
        const SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // Non-blocking, because a connect to a full queue would otherwise hold up the constructor.
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        FFillers.push_back(filler);
    }
    Sleep(100);
}

void TLoopbackServer::Listen(int backlog) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    FListen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
    listen(FListen, backlog);
}

TLoopbackServer::~TLoopbackServer() {
    FStop = true;
    // Once this thread has ended, FPeers and FThreads no longer grow, so the loops below can walk
    // them.
    if (FAccept.joinable()) FAccept.join();
    {
        // Released before the joins, since a Serve thread may need the lock to log a request.
        std::lock_guard guard(FLock);
        for (const SOCKET peer : FPeers) shutdown(peer, SD_BOTH);
    }
    for (std::thread& thread : FThreads) thread.join();
    for (const SOCKET peer : FPeers) closesocket(peer);
    for (const SOCKET filler : FFillers) closesocket(filler);
    closesocket(FListen);
    WSACleanup();
}

std::vector<std::string> TLoopbackServer::RequestLines() const {
    std::lock_guard guard(FLock);
    return FLines;
}

std::string TLoopbackServer::Response(const std::string& status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void TLoopbackServer::Serve(SOCKET peer) {
    std::string received;
    while (!FStop) {
        const std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // For "POST / HTTP/1.1", "Content-Length: 5" and the body "hello", headEnd is 34 and
            // length is 34 + 4 + 5 = 43. Until that much has arrived, the loop goes on reading.
            const std::size_t length = headEnd + 4 + ContentLength(received.substr(0, headEnd + 2));
            if (received.size() >= length) {
                const std::string request = received.substr(0, length);
                // Bytes past this request stay in the buffer and are taken as the start of the
                // next one.
                received.erase(0, length);
                {
                    std::lock_guard guard(FLock);
                    FLines.push_back(request.substr(0, request.find("\r\n")));
                }
                // Raised after the line is logged, so a test that sees this count finds at least
                // as many lines.
                ++FRequests;
                // Called without the lock on the connection's own thread, so the callback may run
                // on several threads at once.
                const std::string answer = FAnswer(request);
                if (answer.empty()) {
                    // Silent: the connection stays open, unanswered, until the server goes.
                    while (!FStop) Sleep(20);
                    return;
                }
                send(peer, answer.data(), static_cast<int>(answer.size()), 0);
                continue;
            }
        }
        if (!Readable(peer, 50)) continue;
        char buffer[16384];
        const int got = recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace kalvo::test
