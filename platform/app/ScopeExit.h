#pragma once
// TScopeExit: runs an action when its scope ends, however it ends — the one way to undo a step or
// close a bracket on every path. The action's own exception goes to the caller on a normal exit and
// is dropped while another exception unwinds the scope (the first failure is the one reported).
//
//     FSQL.BeginUpdate();
//     TScopeExit endUpdate([this] { FSQL.EndUpdate(); });
#include <exception>
#include <utility>

namespace kalvo {

template <class TAction>
class TScopeExit {
public:
    explicit TScopeExit(TAction action) : FAction(std::move(action)) {}
    ~TScopeExit() noexcept(false) {
        if (!FPending) return;
        if (std::uncaught_exceptions() > FUnwinding) {
            try {
                FAction();
            } catch (...) {}
        } else {
            FAction();
        }
    }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

    // Runs the action now instead of at the scope's end.
    void RunNow() {
        if (!FPending) return;
        FPending = false;
        FAction();
    }

private:
    TAction FAction;
    int FUnwinding = std::uncaught_exceptions();
    bool FPending = true;
};

} // namespace kalvo
