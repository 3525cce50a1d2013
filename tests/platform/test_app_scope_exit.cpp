// TScopeExit: the action runs once on every way out of a scope; its own failure reaches the caller
// only when no other exception is already on its way.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/app/ScopeExit.h"

namespace kalvo {
namespace {

TEST(ScopeExit, RunsOnceOnEveryWayOut) {
    int runs = 0;
    {
        TScopeExit count([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);

    EXPECT_THROW(
        {
            TScopeExit count([&] { ++runs; });
            throw std::runtime_error("falhou");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);

    {
        TScopeExit count([&] { ++runs; });
        count.RunNow();
        EXPECT_EQ(runs, 3);
    }
    EXPECT_EQ(runs, 3); // not again at the end
}

TEST(ScopeExit, TheFirstFailureIsTheOneReported) {
    // Alone, the action's exception reaches the caller.
    EXPECT_THROW({ TScopeExit fail([] { throw std::logic_error("no fim"); }); }, std::logic_error);
    // While the scope's own exception unwinds, the action's is dropped and the first one arrives.
    try {
        TScopeExit fail([] { throw std::logic_error("no fim"); });
        throw std::runtime_error("primeiro");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "primeiro");
    }
}

} // namespace
} // namespace kalvo
