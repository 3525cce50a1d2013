// The request slots under load from real clients on 127.0.0.1: a slot is held while a statement runs,
// not while its client reads, and a request that finds none free waits its turn instead of being
// turned away, the next free slot going to the user who holds the fewest.
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/db/DataPacket.h"
#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

using TSlots = TServerTest;
using TClock = std::chrono::steady_clock;

// What a user without grants on the tables may read.
constexpr const char* OtherUsersQuery = "select 1 as N from RDB$DATABASE";

bool IsBusy(const httplib::Result& result) {
    return result && ReadErrorPage(result->body).Message.find("ocupado") != std::string::npos;
}

TEST_F(TSlots, ClientsAtTheConcurrencyLimitGetNoBusyAnswer) {
    TServerConfig config = BaseConfig();
    StartServer(config);
    ASSERT_TRUE(Login());
    const int clients = config.Limits.MaxConcurrentRequests;
    std::atomic<int> busy{0}, failed{0}, served{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", Server->Port());
            client.set_read_timeout(std::chrono::seconds(60));
            const std::string body = FormBodyOf({{"z", "false"},
                                                 {"db", "KRV"},
                                                 {"u", ServerUser},
                                                 {"p", ServerPassword},
                                                 {"q", "select ID from ITEMS"}});
            for (int i = 0; i < 25; ++i) {
                auto result = client.Post("/ikrvwebserver.dll/sql", body, "application/x-www-form-urlencoded");
                if (IsBusy(result)) {
                    ++busy;
                } else if (!result || result->body.find("<DATAPACKET") == std::string::npos) {
                    if (++failed == 1)
                        ADD_FAILURE() << i << " "
                                      << (result ? result->body.substr(0, 300) : httplib::to_string(result.error()));
                } else {
                    ++served;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(failed, 0) << LogText().substr(0, 3000);
    EXPECT_EQ(served, clients * 25);
}

TEST_F(TSlots, ClientsThatNeverReadLeaveAnotherUserServed) {
    StartServer();
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Login("maria", "segredo"));
    // Some 24 MB each, far more than the sockets and the answer's queue hold.
    const std::string big = "select first 3000 cast(lpad('', 8000, 'x') as varchar(8000)) as V "
                            "from RDB$FIELDS a, RDB$FIELDS b";
    const std::string body =
        FormBodyOf({{"z", "false"}, {"db", "KRV"}, {"u", ServerUser}, {"p", ServerPassword}, {"q", big}});
    std::vector<std::unique_ptr<TRawConnection>> stalled;
    for (int i = 0; i < 66; ++i) {
        stalled.push_back(std::make_unique<TRawConnection>(Server->Port()));
        ASSERT_TRUE(stalled.back()->Connected());
        ASSERT_TRUE(stalled.back()->Send(RequestText("HTTP/1.1", "sql", body)));
    }
    // Every stalled answer has filled what the sockets hold (the first bytes of each are out).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto started = TClock::now();
    httplib::Client client("127.0.0.1", Server->Port());
    client.set_read_timeout(std::chrono::seconds(10));
    auto other = client.Post(
        "/ikrvwebserver.dll/sql",
        FormBodyOf({{"z", "false"}, {"db", "KRV"}, {"u", "maria"}, {"p", "segredo"}, {"q", OtherUsersQuery}}),
        "application/x-www-form-urlencoded");
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started);
    RecordProperty("other_user_ms", static_cast<int>(waited.count()));
    ASSERT_TRUE(other) << "no answer within 10 s";
    EXPECT_FALSE(IsBusy(other)) << ReadErrorPage(other->body).Message;
    EXPECT_EQ(ReadXmlPacket(other->body).RowCount(), 1u);
}

TEST_F(TSlots, AWaitingUserGetsTheNextSlotAheadOfABusierOne) {
    TServerConfig config = BaseConfig();
    config.Limits.MaxConcurrentRequests = 2;
    config.Limits.RequestTimeoutSeconds = 2; // each slow statement holds its slot for 2 s
    StartServer(config);
    ASSERT_TRUE(Login());
    ASSERT_TRUE(Login("maria", "segredo"));
    const std::string slow = "select count(*) from RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d";
    std::atomic<int> finished{0};
    std::vector<std::future<httplib::Result>> burst;
    for (int i = 0; i < 6; ++i) {
        burst.push_back(std::async(std::launch::async, [&] {
            auto result = Sql(slow);
            ++finished;
            return result;
        }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // two run, four wait
    auto other = Sql(OtherUsersQuery, false, "maria", "segredo");
    const int before = finished;
    ASSERT_TRUE(other);
    EXPECT_EQ(ReadXmlPacket(other->body).RowCount(), 1u);
    // In order of arrival it would come after all six; by the fewest held, after the first two.
    EXPECT_LE(before, 3);
    for (auto& result : burst) {
        auto answer = result.get();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(IsBusy(answer)); // waited in line, none turned away
    }
}

} // namespace
} // namespace kalvo::servertest
