/*
 * Passes byte pieces between two threads through a queue guarded by one mutex, with one condition
 * variable for every change. Push waits while the queued bytes are at the bound, and Pop lowers
 * that count and wakes it. After Finish, Pop still hands out what is queued before it reports the
 * end.
 */
#include "server/AnswerStream.h"

namespace kalvo {

bool TAnswerStream::Push(std::string piece, TClock::time_point deadline) {
    if (piece.empty()) return true;
    std::unique_lock lock(FMutex);
    // One piece always fits, however large, so a piece over the bound cannot wait forever.
    const auto ready = [&] { return FAbandoned || FQueued < FMaxQueued; };
    bool room = ready();
    if (!room) {
        if (FPause) {
            // Unlocked during the callback, so Pop and Abandon can go on meanwhile.
            lock.unlock();
            FPause();
            lock.lock();
        }
        room = FChanged.wait_until(lock, deadline, ready);
        // Skipped after a timeout or an abandonment, so Push then returns false with the pause
        // still in effect.
        if (FResume && room && !FAbandoned) {
            lock.unlock();
            FResume();
            lock.lock();
        }
    }
    // Tested again because Abandon may have run while the lock was released for FResume.
    if (!room || FAbandoned) return false;
    // With a bound of 100 and 99 queued, a 50-byte piece makes 149; the next Push waits until Pop
    // brings it below 100.
    FQueued += piece.size();
    FPushed += piece.size();
    FPieces.push_back(std::move(piece));
    FChanged.notify_all();
    return true;
}

void TAnswerStream::WhileWaiting(std::function<void()> pause, std::function<void()> resume) {
    FPause = std::move(pause);
    FResume = std::move(resume);
}

void TAnswerStream::Finish() {
    if (FPause) FPause();
    std::lock_guard lock(FMutex);
    FFinished = true;
    FChanged.notify_all();
}

void TAnswerStream::Fail() {
    if (FPause) FPause();
    std::lock_guard lock(FMutex);
    FFailed = true;
    FChanged.notify_all();
}

TAnswerStream::TNext TAnswerStream::Pop(std::string& piece) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !FPieces.empty() || FFinished || FFailed; });
    // A failure stops the answer where it is: what is still queued would only look like more of it.
    if (FFailed) return TNext::Failed;
    if (FPieces.empty()) return TNext::End;
    piece = std::move(FPieces.front());
    FPieces.pop_front();
    FQueued -= piece.size();
    FChanged.notify_all();
    return TNext::Piece;
}

std::size_t TAnswerStream::Pushed() const {
    std::lock_guard lock(FMutex);
    return FPushed;
}

std::string TAnswerStream::AbandonReason() const {
    std::lock_guard lock(FMutex);
    return FAbandonReason;
}

void TAnswerStream::Abandon(std::string reason) {
    std::lock_guard lock(FMutex);
    if (!FAbandoned) FAbandonReason = std::move(reason);
    FAbandoned = true;
    FPieces.clear();
    FQueued = 0;
    FChanged.notify_all();
}

} // namespace kalvo
