/*
 * Plays a misbehaving TCP peer on a loopback port. The constructor has the socket listening before
 * it returns, then either fills the accept queue or starts one thread, which serves one client at
 * a time. The destructor sets the shared stop flag, wakes and joins that thread, then closes the
 * descriptors.
 */
#include "tests/support/RawListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalvo::testsupport {

TRawListener::TRawListener(TMode mode) : FMode(mode) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // The address was bound with port 0, so the system chose one; it is read back for Url and for
    // the fillers' connects.
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    listen(FSocket, mode == TMode::Backlogged ? 0 : 8);
    if (mode == TMode::Backlogged) {
        // Fill the accept queue: later SYNs are dropped and the client's connect waits.
        for (int i = 0; i < 4; ++i) {
            int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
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
    // Wakes a thread blocked in accept, which then returns an error and ends Serve; without it the
    // join could wait forever.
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
            // Linger on with a zero timeout makes close send a reset instead of an orderly end.
            linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            // Gives the client time to read the 407 before the reset arrives.
            usleep(50000);
            close(client);
            continue;
        }
        char buffer[4096];
        (void)!recv(client, buffer, sizeof buffer, 0);
        if (FMode == TMode::Trickle) {
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
            (void)!send(client, head, sizeof head - 1, MSG_NOSIGNAL);
        }
        // 600 ticks of 100 ms hold the client about 60 s, with FStop checked at each tick. Trickle
        // sends at ticks 49, 99 and so on: 12 of the 100 bytes promised.
        for (int tick = 0; !FStop && tick < 600; ++tick) {
            usleep(100000);
            if (FMode == TMode::Trickle && tick % 50 == 49) (void)!send(client, "a", 1, MSG_NOSIGNAL);
        }
        close(client);
    }
}

} // namespace kalvo::testsupport
