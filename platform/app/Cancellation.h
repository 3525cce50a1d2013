#pragma once
// Stopping a long run at the user's request. The screen raises a TCancelFlag (Esc, the wait
// window's "Cancelar"); the layers that block — the Firebird call, the HTTP transfer, the copy of
// the rows — watch it and end with ECancelled. A layer given no flag blocks as it always did.
#include <atomic>
#include <functional>

#include "platform/app/Exceptions.h"

namespace kalvo {

// A silent abort: the run stopped because the user asked, which is no error to log or show.
KALVO_DECLARE_EXCEPTION(ECancelled, EAbort);

class TCancelFlag {
public:
    void Request() noexcept { FRequested.store(true, std::memory_order_relaxed); }
    void Reset() noexcept { FRequested.store(false, std::memory_order_relaxed); }
    bool Requested() const noexcept { return FRequested.load(std::memory_order_relaxed); }

private:
    // Read by the worker thread of RunWithTurns and by libcurl's progress callback.
    std::atomic<bool> FRequested{false};
};

// Runs `work` on a worker thread while the calling thread gives the message loop a turn every
// few milliseconds, so the screen stays live and Esc reaches the flag. The first time the flag is
// seen raised, `onCancel` runs on the calling thread (it must make `work` return soon, e.g. by
// cancelling the Firebird operation). Whatever `work` throws is rethrown here; a run whose flag
// was raised ends in ECancelled whatever `work` did.
void RunWithTurns(const std::function<void()>& work, const TCancelFlag& flag, const std::function<void()>& onCancel);

// Throws ECancelled when `flag` is raised.
inline void CheckCancelled(const TCancelFlag* flag) {
    if (flag && flag->Requested()) throw ECancelled("Cancelado");
}

} // namespace kalvo
