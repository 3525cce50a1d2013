#pragma once
// A Pascal host runs with x87 floating-point exceptions unmasked; C++ and Qt code expect them masked.
// TFpuMask masks every x87 and SSE exception for the life of the object and restores the caller's
// control words afterwards, so no floating-point trap crosses the module's boundary.
#include <cstdint>

namespace kalvo {

struct TFpuState {
    std::uint16_t X87ControlWord = 0;
    std::uint32_t Mxcsr = 0;
};

TFpuState SaveFpuState();
void RestoreFpuState(const TFpuState& state);
void MaskFpuExceptions();

// The control words of whoever entered the module: those saved by the outermost live TFpuMask of
// this thread, or null outside the module's work.
const TFpuState* OuterFpuState() noexcept;

class TFpuMask {
public:
    TFpuMask();
    ~TFpuMask();
    TFpuMask(const TFpuMask&) = delete;
    TFpuMask& operator=(const TFpuMask&) = delete;

private:
    TFpuState FSaved;
    bool FOutermost;
};

// Inside a TFpuMask: puts the outer (host's) control words back while calling out to the host,
// and masks again afterwards.
class TFpuHostCall {
public:
    TFpuHostCall() : FInner(SaveFpuState()) {
        if (const TFpuState* host = OuterFpuState()) RestoreFpuState(*host);
    }
    ~TFpuHostCall() { RestoreFpuState(FInner); }
    TFpuHostCall(const TFpuHostCall&) = delete;
    TFpuHostCall& operator=(const TFpuHostCall&) = delete;

private:
    TFpuState FInner;
};

} // namespace kalvo
