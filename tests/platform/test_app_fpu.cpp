// Floating-point control words across the module's boundary: the module's work runs masked, the
// caller's words come back afterwards, and a call out to the host sees the host's own words.
#include <gtest/gtest.h>

#include "platform/app/Application.h"
#include "platform/app/FpuControl.h"

#if defined(__i386__) || defined(__x86_64__)
namespace kalvo {
namespace {

constexpr std::uint16_t X87Masks = 0x3F;
constexpr std::uint32_t SseMasks = 0x1F80;

// A Pascal host's words: x87 zero-divide, overflow and invalid-operation exceptions unmasked.
TFpuState PascalHostState() {
    TFpuState state = SaveFpuState();
    state.X87ControlWord = static_cast<std::uint16_t>((state.X87ControlWord & ~X87Masks) | 0x32);
    state.Mxcsr = (state.Mxcsr & ~SseMasks) | 0x1900;
    return state;
}

class FpuBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        FOriginal = SaveFpuState();
        RestoreFpuState(PascalHostState());
    }
    void TearDown() override { RestoreFpuState(FOriginal); }

private:
    TFpuState FOriginal;
};

TEST_F(FpuBoundary, ModuleWorkRunsMaskedAndTheHostWordsReturn) {
    const TFpuState host = SaveFpuState();
    {
        TFpuMask mask;
        const TFpuState inside = SaveFpuState();
        EXPECT_EQ(inside.X87ControlWord & X87Masks, X87Masks);
        EXPECT_EQ(inside.Mxcsr & SseMasks, SseMasks);
        volatile double zero = 0.0;
        volatile double result = 1.0 / zero; // would trap with the host's words
        EXPECT_TRUE(result > 1e308);
        {
            TFpuHostCall hostCall;
            EXPECT_EQ(SaveFpuState().X87ControlWord, host.X87ControlWord);
        }
        EXPECT_EQ(SaveFpuState().X87ControlWord & X87Masks, X87Masks);
    }
    EXPECT_EQ(SaveFpuState().X87ControlWord, host.X87ControlWord);
    EXPECT_EQ(SaveFpuState().Mxcsr & ~0x3Fu, host.Mxcsr & ~0x3Fu);
}

TEST_F(FpuBoundary, EventHandlersRunMaskedUnderTheGuard) {
    const TFpuState host = SaveFpuState();
    std::uint16_t seen = 0;
    Application().Guard([&] { seen = SaveFpuState().X87ControlWord; });
    EXPECT_EQ(seen & X87Masks, X87Masks);
    EXPECT_EQ(SaveFpuState().X87ControlWord, host.X87ControlWord);
}

} // namespace
} // namespace kalvo
#endif
