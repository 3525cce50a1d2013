#pragma once
// An HTTP peer on 127.0.0.1 for the Windows tests, on the system's own sockets: it reads each request
// (head and Content-Length body) and answers it as the test says: with a whole response, or not at
// all (the connection held open, as a server still working or a silent one). A backlogged one
// listens with a full accept queue and never accepts, so connects to it go unanswered.
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalvo::test {

class TLoopbackServer {
public:
    // The raw response to one request (its first line and headers, then its body), or empty to
    // keep silent on that connection.
    using TAnswer = std::function<std::string(const std::string& request)>;
    explicit TLoopbackServer(TAnswer answer);
    // Listens and never accepts.
    struct TBacklogged {};
    explicit TLoopbackServer(TBacklogged);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    int Port() const { return FPort; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    // The requests read so far, whole.
    int Requests() const { return FRequests; }
    std::vector<std::string> RequestLines() const;

    // A response with this status line ("200 OK") and body.
    static std::string Response(const std::string& status, const std::string& body, const std::string& headers = "");

private:
    void Listen(int backlog);
    void Serve(SOCKET peer);

    TAnswer FAnswer;
    SOCKET FListen = INVALID_SOCKET;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FRequests{0};
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
    std::vector<SOCKET> FPeers; // closed when the server goes
    std::vector<SOCKET> FFillers;
    std::vector<std::thread> FThreads;
    std::thread FAccept;
};

} // namespace kalvo::test
