#include "platform/app/FpuControl.h"

namespace kalvo {

namespace {
// Per thread, because each thread has its own floating-point control words.
thread_local const TFpuState* OuterState = nullptr;
} // namespace

const TFpuState* OuterFpuState() noexcept { return OuterState; }

TFpuMask::TFpuMask() : FSaved(SaveFpuState()), FOutermost(OuterState == nullptr) {
    if (FOutermost) OuterState = &FSaved;
    MaskFpuExceptions();
}

TFpuMask::~TFpuMask() {
    if (FOutermost) OuterState = nullptr;
    RestoreFpuState(FSaved);
}

#if defined(__i386__) || defined(__x86_64__)
namespace {
constexpr std::uint16_t X87AllExceptions = 0x3F;   // IM DM ZM OM UM PM
constexpr std::uint32_t SseAllExceptions = 0x1F80; // the six mask bits of MXCSR

// Plain instructions rather than intrinsics: a 32-bit build need not enable SSE code generation.
std::uint32_t ReadMxcsr() {
    std::uint32_t value = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}

void WriteMxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }
} // namespace

TFpuState SaveFpuState() {
    TFpuState state;
    __asm__ volatile("fnstcw %0" : "=m"(state.X87ControlWord));
    state.Mxcsr = ReadMxcsr();
    return state;
}

void RestoreFpuState(const TFpuState& state) {
    // Pending x87 exceptions would fire on the next FP instruction once unmasked: clear them first.
    __asm__ volatile("fnclex");
    __asm__ volatile("fldcw %0" : : "m"(state.X87ControlWord));
    // The flags our work raised are dropped with the rest of our MXCSR: the caller gets its own back.
    WriteMxcsr(state.Mxcsr);
}

void MaskFpuExceptions() {
    std::uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    cw |= X87AllExceptions;
    __asm__ volatile("fldcw %0" : : "m"(cw));
    WriteMxcsr(ReadMxcsr() | SseAllExceptions);
}
#else
TFpuState SaveFpuState() { return {}; }
void RestoreFpuState(const TFpuState&) {}
void MaskFpuExceptions() {}
#endif

} // namespace kalvo
