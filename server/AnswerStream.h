#pragma once
// The bytes of one answer on their way from the statement thread that makes them to the connection
// thread that sends them. The queue is bounded, so a slow client slows the fetch instead of filling
// memory; and an answer ends either complete or failed, which the sender turns into the transfer's
// last chunk or its absence.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace kalvo {

class TAnswerStream {
public:
    using TClock = std::chrono::steady_clock;
    enum class TNext { Piece, End, Failed };

    explicit TAnswerStream(std::size_t maxQueuedBytes) : FMaxQueued(maxQueuedBytes) {}

    // Maker's side. Push waits while the queue is full; false when the receiver went away or the
    // deadline passed first (the maker then stops).
    bool Push(std::string piece, TClock::time_point deadline);
    void Finish();
    void Fail();
    // Called on the maker's thread, before its first Push: `pause` runs before Push waits for room
    // and before the end is told (Finish, Fail), `resume` once the wait is over. The request slot is
    // given up through them while the client does not read.
    void WhileWaiting(std::function<void()> pause, std::function<void()> resume);

    // Sender's side: the next piece, or how the answer ended. Abandon when nothing more will be sent
    // (the client went away): the maker's next Push gives false.
    TNext Pop(std::string& piece);
    // `reason`: why, when it is not the client's going away (the server stopping).
    void Abandon(std::string reason = {});
    std::string AbandonReason() const;

    std::size_t Pushed() const; // the bytes handed on so far

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::string> FPieces;
    std::size_t FQueued = 0;
    std::size_t FPushed = 0;
    const std::size_t FMaxQueued;
    std::function<void()> FPause; // the maker's own, never touched by the sender
    std::function<void()> FResume;
    bool FFinished = false;
    bool FFailed = false;
    bool FAbandoned = false;
    std::string FAbandonReason;
};

} // namespace kalvo
