#pragma once
// A bare TCP listener on 127.0.0.1 whose behaviour a test picks: it misbehaves in ways a real
// HTTP server will not on demand (silence, a trickle, a refusing proxy that hangs up, an answer
// without end). The modes that answer accept a login (a request line naming ".../login": "true",
// then the connection closes), so that the module's statement, on its next connection, meets the
// misbehaviour.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kalvo::testsupport {

class TRawListener {
public:
    enum class TMode {
        Silent,        // accepts and reads, never answers
        Trickle,       // answers one byte every 5 s
        ProxyHangsUp,  // answers 407 to the request head, then resets the connection unread
        Backlogged,    // listens with a full queue and never accepts: connects go unanswered
        EndlessChunks, // answers 200 in chunks of 64 KiB that never end
        HugeLength,    // announces a body of 10 GiB, then sends bytes for as long as they are taken
        Drip,          // answers 200 with a long body, one byte every 200 ms: never stalled, never done
    };
    explicit TRawListener(TMode mode);
    ~TRawListener();
    TRawListener(const TRawListener&) = delete;
    TRawListener& operator=(const TRawListener&) = delete;
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/x"; }
    int Port() const { return FPort; }

private:
    void Serve();
    // Sends the head, then `piece` again and again until the client goes or the listener stops.
    void Flood(int client, const std::string& head, const std::string& piece);

    TMode FMode;
    int FSocket = -1;
    int FPort = 0;
    std::vector<int> FFillers;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace kalvo::testsupport
