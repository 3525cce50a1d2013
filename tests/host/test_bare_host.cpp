// A host that is neither a Qt program nor exports SetLibOpen still gets its displayed screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tests/host/HostTestSupport.h"

namespace kalvo::hosttest {
namespace {

TEST(BareHost, ModuleMakesItsOwnApplicationAndShowsTheScreenWithoutTheHostsExport) {
    TRegistryScope registry;
    const std::string command = "QT_QPA_PLATFORM=offscreen timeout 120 '" BARE_HOST_EXE "' '" + TKalvoLibrary::Path() +
                                "' '" + EmptyDatabase() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[1024];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("bare host: 0"), std::string::npos) << output;
}

} // namespace
} // namespace kalvo::hosttest
