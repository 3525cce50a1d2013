#include "server/AnswerStream.h"

namespace kalvo {

bool TAnswerStream::Push(std::string piece, TClock::time_point deadline) {
    if (piece.empty()) return true;
    std::unique_lock lock(FMutex);
    // One piece always fits, however large, so a piece over the bound cannot wait forever.
    const bool room = FChanged.wait_until(lock, deadline, [&] { return FAbandoned || FQueued < FMaxQueued; });
    if (!room || FAbandoned) return false;
    FQueued += piece.size();
    FPushed += piece.size();
    FPieces.push_back(std::move(piece));
    FChanged.notify_all();
    return true;
}

void TAnswerStream::Finish() {
    std::lock_guard lock(FMutex);
    FFinished = true;
    FChanged.notify_all();
}

void TAnswerStream::Fail() {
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

void TAnswerStream::Abandon() {
    std::lock_guard lock(FMutex);
    FAbandoned = true;
    FPieces.clear();
    FQueued = 0;
    FChanged.notify_all();
}

} // namespace kalvo
