// A wrong-password flood as it happens in an office: the flood and the people working come from one
// address (the office's NAT) and even use the same user name. Nobody who logged in is locked out.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/db/DataPacket.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

using TFlood = TServerTest;

TEST_F(TFlood, WrongPasswordsFromTheOfficeAddressLockNobodyOut) {
    // Hashes slow enough that a check holds its thread for a good fraction of a second.
    testsupport::TTempDir dir("krv-flood");
    const std::string users = dir.File("users");
    std::ofstream(users) << "SYSDBA:" << HashPassword(ServerPassword, 300000) << "\n"
                         << "maria:" << HashPassword("segredo", 300000) << "\n";
    std::filesystem::permissions(users, std::filesystem::perms::owner_read);
    TServerConfig config = BaseConfig();
    config.UsersFile = users;
    config.Limits.MaxConcurrentRequests = 4;
    StartServer(config);
    ASSERT_EQ(Login()->body, "true"); // the person at work logged in before the flood

    std::atomic<bool> flooding{true};
    std::atomic<int> refusals{0};
    std::atomic<int> throttled{0};
    std::vector<std::future<void>> flood;
    for (int i = 0; i < 16; ++i) {
        flood.push_back(std::async(std::launch::async, [&, i] {
            while (flooding) {
                auto result = Sql("select ID from ITEMS", false, ServerUser, "errada-" + std::to_string(i));
                if (!result) continue;
                const std::string message = ReadErrorPage(result->body).Message;
                if (message.find("inválidos") != std::string::npos) ++refusals;
                if (message.find("tentativas") != std::string::npos) ++throttled;
            }
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the flood is under way
    for (int i = 0; i < 20; ++i) {
        auto result = Sql("select ID from ITEMS");
        ASSERT_TRUE(result);
        EXPECT_EQ(ReadXmlPacket(result->body).RowCount(), 3u) << ReadErrorPage(result->body).Message;
    }
    // Another user behind the same address logs in for the first time, paying the full check.
    EXPECT_EQ(Login("maria", "segredo")->body, "true");
    flooding = false;
    for (auto& f : flood) f.get();
    EXPECT_GT(refusals.load(), 0);
    EXPECT_GT(throttled.load(), 0); // most of the flood is turned away without a check
    EXPECT_EQ(LogText().find("errada-"), std::string::npos);
}

// Made-up names are each a pair of their own, so the per-pair delay never slows them and every one
// costs a full password check. Someone who logged in from the address before still has their check
// made ahead of the queue: during the flood only the checks already running finish before theirs.
TEST_F(TFlood, MadeUpNamesDoNotKeepThoseWhoLoggedInBeforeWaiting) {
    testsupport::TTempDir dir("krv-names");
    const std::string users = dir.File("users");
    std::ofstream(users) << "maria:" << HashPassword("segredo", 300000) << "\n";
    std::filesystem::permissions(users, std::filesystem::perms::owner_read);
    TServerConfig config = BaseConfig();
    config.UsersFile = users;
    config.Limits.PoolIdleSeconds = 0; // no login stays remembered: each one is a full check
    StartServer(config);
    ASSERT_EQ(Login("maria", "segredo")->body, "true");

    std::atomic<bool> flooding{true};
    std::atomic<int> answered{0};
    std::vector<std::future<void>> flood;
    for (int i = 0; i < 32; ++i) {
        flood.push_back(std::async(std::launch::async, [&, i] {
            for (int n = 0; flooding; ++n) {
                auto result = Login("fantasma-" + std::to_string(i) + "-" + std::to_string(n), "qualquer");
                if (result) ++answered;
            }
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the checks' queue is full
    int worst = 0;
    for (int i = 0; i < 3; ++i) {
        const int before = answered;
        EXPECT_EQ(Login("maria", "segredo")->body, "true");
        worst = std::max(worst, answered - before);
    }
    flooding = false;
    for (auto& f : flood) f.get();
    // At most a few running checks per thread end meanwhile; in turn it would be the whole queue (~32).
    EXPECT_LE(worst, 12) << "flood answers while maria waited";
    EXPECT_GT(answered.load(), 0);
}

} // namespace
} // namespace kalvo::servertest
