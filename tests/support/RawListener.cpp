/*
 * Opens a loopback socket on a port the kernel picks and plays one kind of misbehaviour on it. The
 * constructor starts a thread that serves clients one after another, except in the backlogged
 * mode, where nobody accepts and no thread runs. The destructor raises the stop flag, wakes the
 * thread and joins it; the loops that keep a client busy look at that flag, so they end early.
 */
#include "tests/support/RawListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace kalvo::testsupport {

TRawListener::TRawListener(TMode mode) : FMode(mode) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, which asks the kernel for a free one; getsockname then fills in
    // the real port, which the fillers below also connect to.
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    listen(FSocket, mode == TMode::Backlogged ? 0 : 8);
    if (mode == TMode::Backlogged) {
        // Fill the accept queue: later SYNs are dropped and the client's connect waits.
        for (int i = 0; i < 4; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // Non-blocking, since a connect that meets the full queue would otherwise hold up the
            // constructor. The sockets stay open until the destructor.
            connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            FFillers.push_back(s);
        }
        usleep(100000);
        return;
    }
    FThread = std::thread([this] { Serve(); });
}

TRawListener::~TRawListener() {
    FStop = true;
    // Makes a waiting accept fail, which ends Serve. The close comes after the join, so the thread
    // cannot use a descriptor number that was already given out again.
    shutdown(FSocket, SHUT_RDWR);
    if (FThread.joinable()) FThread.join();
    close(FSocket);
    for (int s : FFillers) close(s);
}

void TRawListener::Serve() {
    while (!FStop) {
        const int client = accept(FSocket, nullptr, nullptr);
        if (client < 0) return;
        if (FMode == TMode::ProxyHangsUp) {
            char head[4096];
            (void)!recv(client, head, sizeof head, 0);
            const char answer[] = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                  "Proxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n";
            (void)!send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            // Linger on with a time of 0 makes close send a reset instead of a normal end; the 50
            // ms pause lets the client receive the 407 first.
            linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            usleep(50000);
            close(client);
            continue;
        }
        char buffer[4096];
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        const bool answers = FMode == TMode::EndlessChunks || FMode == TMode::HugeLength || FMode == TMode::Drip;
        // Looks for the login in the request line only: in "POST /x/login HTTP/1.1" it is found at
        // 7, before the newline at 23. Without a match find gives npos, which is less than
        // nothing, so the test fails.
        if (answers && got > 0 &&
            std::string_view(buffer, static_cast<std::size_t>(got)).find("/login ") <
                std::string_view(buffer, static_cast<std::size_t>(got)).find('\n')) {
            const char accepted[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
                                    "Connection: close\r\n\r\ntrue";
            (void)!send(client, accepted, sizeof accepted - 1, MSG_NOSIGNAL);
            close(client);
            continue;
        }
        if (FMode == TMode::EndlessChunks) {
            char size[16];
            // Chunk sizes are hexadecimal: 65536 goes out as "10000". No chunk of size 0 follows,
            // so the body has no end.
            std::snprintf(size, sizeof size, "%x\r\n", 64 * 1024);
            Flood(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n",
                  size + std::string(64 * 1024, 'a') + "\r\n");
            close(client);
            continue;
        }
        if (FMode == TMode::HugeLength) {
            Flood(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 10737418240\r\n\r\n",
                  std::string(64 * 1024, 'a'));
            close(client);
            continue;
        }
        // At five bytes a second the announced 1000000 bytes would take more than two days.
        if (FMode == TMode::Drip) {
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000000\r\n\r\n";
            (void)!send(client, head, sizeof head - 1, MSG_NOSIGNAL);
            while (!FStop && send(client, "a", 1, MSG_NOSIGNAL) == 1) usleep(200000);
            close(client);
            continue;
        }
        if (FMode == TMode::Trickle) {
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            (void)!send(client, head, sizeof head - 1, MSG_NOSIGNAL);
        }
        // Holds the client for at most 600 x 100 ms, one minute. Trickle sends at ticks 49, 99 and
        // so on, 12 of its 100 bytes.
        for (int tick = 0; !FStop && tick < 600; ++tick) {
            usleep(100000);
            if (FMode == TMode::Trickle && tick % 50 == 49) (void)!send(client, "a", 1, MSG_NOSIGNAL);
        }
        close(client);
    }
}

void TRawListener::Flood(int client, const std::string& head, const std::string& piece) {
    // A send that waits gives the stop flag a look every 100 ms.
    timeval wait{0, 100000};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    auto sendAll = [&](const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size();) {
            if (FStop) return false;
            const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            // A timed-out or interrupted send is tried again after a look at the stop flag; other
            // errors mean the client has gone.
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
        }
        return true;
    };
    if (!sendAll(head)) return;
    while (sendAll(piece)) {}
}

} // namespace kalvo::testsupport
