// The krv-appserver program and the signals an administrator sends it: SIGHUP reads the users file
// again and the server goes on; SIGTERM stops taking connections, lets the answers under way end
// within the grace time, and only then cuts what is left, naming the stop as the cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

namespace kalvo::servertest {
namespace {

using TClock = std::chrono::steady_clock;

// Some 16 MB of XML, streamed while it is fetched.
constexpr const char* BigQuery = "select first 2000 cast(lpad('', 8000, 'x') as varchar(8000)) as V "
                                 "from RDB$FIELDS a, RDB$FIELDS b";

class TSignals : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::make_unique<testsupport::TTempDir>("krv-signals");
        Database = Dir->File("signals.fdb");
        testsupport::CreateDatabaseWith(Database, {"CREATE TABLE T (ID INTEGER)"});
        Users = Dir->File("users");
        WriteUsersFile(Users, {{"SYSDBA", "senha"}});
        Err = Dir->File("err");
        Port = FreeLoopbackPort();
    }
    void TearDown() override {
        if (Pid > 0) WaitProgram(Pid, true);
    }

    void Start(const std::string& limits = {}) {
        const std::string ini = Dir->File("server.ini");
        std::ofstream(ini) << "[limits]\n" << limits;
        Pid = StartProgram(Port, {"--database", "KRV=" + Database, "--users", Users, "--config", ini}, Err);
        ASSERT_EQ(FirstLoginAnswer(Port, "senha"), "true") << ReadAll(Err);
    }
    // Waits until the log holds `text` (10 s at most).
    bool LogShows(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (ReadAll(Err).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Login(const std::string& user, const std::string& password) {
        auto result = PostForm(Port, "/ikrvwebserver.dll/login", "db=KRV&u=" + user + "&p=" + password + "&", 10);
        return result ? result->body : "no answer";
    }
    std::string BigRequest() const {
        return RequestText("HTTP/1.1", "sql", "db=KRV&u=SYSDBA&p=senha&z=false&q=" + FormEncode(BigQuery) + "&");
    }

    // The big answer read some 16 KiB at a time, a few milliseconds apart; what came.
    std::string SlowRead() {
        TRawConnection connection(Port);
        connection.Send(BigRequest());
        std::string got;
        const auto end = TClock::now() + std::chrono::seconds(60);
        while (!got.ends_with("\r\n0\r\n\r\n") && TClock::now() < end) {
            pollfd poller{connection.Socket(), POLLIN, 0};
            if (poll(&poller, 1, 100) <= 0) continue;
            char buffer[16384];
            const ssize_t n = recv(connection.Socket(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return got;
    }

    std::unique_ptr<testsupport::TTempDir> Dir;
    std::string Database, Users, Err;
    int Port = 0;
    pid_t Pid = -1;
};

TEST_F(TSignals, SighupReadsTheUsersFileAgain) {
    Start();
    EXPECT_EQ(Login("maria", "nova"), "false");
    WriteUsersFile(Users, {{"maria", "nova"}}); // SYSDBA leaves, maria comes
    ASSERT_EQ(kill(Pid, SIGHUP), 0);
    ASSERT_TRUE(LogShows("arquivo de usuários relido (1 usuários)")) << ReadAll(Err);
    EXPECT_EQ(Login("maria", "nova"), "true");
    EXPECT_EQ(Login("SYSDBA", "senha"), "false"); // remembered from the old file, and no longer let in

    // A file that does not read leaves the one in force.
    std::ofstream(Users) << "linha sem hash\n";
    ASSERT_EQ(kill(Pid, SIGHUP), 0);
    ASSERT_TRUE(LogShows("o anterior continua valendo")) << ReadAll(Err);
    EXPECT_EQ(Login("maria", "nova"), "true");
    EXPECT_EQ(WaitProgramEnd(Pid, 0), -2) << "the server ended on SIGHUP";
    Pid = -1;
}

TEST_F(TSignals, SigtermLetsTheAnswersUnderWayEndThenExitsCleanly) {
    Start();
    // Clients reading their answers slowly enough that they are still under way at SIGTERM.
    std::vector<std::future<std::string>> readers;
    for (int i = 0; i < 8; ++i) readers.push_back(std::async(std::launch::async, [this] { return SlowRead(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(kill(Pid, SIGTERM), 0);
    ASSERT_TRUE(LogShows("parando (SIGTERM)")) << ReadAll(Err);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(TRawConnection(Port).Connected()) << "a connection was taken after SIGTERM";
    for (auto& reader : readers) {
        const std::string stream = reader.get();
        EXPECT_TRUE(stream.starts_with("HTTP/1.1 200 ")) << stream.substr(0, 200);
        EXPECT_TRUE(stream.ends_with("\r\n0\r\n\r\n") && stream.find("</DATAPACKET>") != std::string::npos)
            << "an answer under way was cut: " << stream.size() << " bytes, ending "
            << stream.substr(stream.size() > 60 ? stream.size() - 60 : 0);
    }
    EXPECT_EQ(WaitProgramEnd(Pid, 30), 0);
    Pid = -1;
    const std::string log = ReadAll(Err);
    EXPECT_NE(log.find("krv-appserver parado"), std::string::npos) << log;
    EXPECT_EQ(log.find("O cliente fechou"), std::string::npos) << log;
}

TEST_F(TSignals, PastTheGraceTimeWhatIsLeftIsCutAndLoggedAsTheStop) {
    Start("stop_grace_seconds = 1\n");
    TRawConnection stalled(Port); // never reads
    ASSERT_TRUE(stalled.Send(BigRequest()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto signalled = TClock::now();
    ASSERT_EQ(kill(Pid, SIGTERM), 0);
    EXPECT_EQ(WaitProgramEnd(Pid, 30), 0);
    Pid = -1;
    RecordProperty(
        "stop_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - signalled).count()));
    const std::string log = ReadAll(Err);
    EXPECT_NE(log.find("error=\"O servidor parou antes do fim da resposta\""), std::string::npos) << log;
    EXPECT_EQ(log.find("O cliente fechou"), std::string::npos) << log;
    EXPECT_NE(log.find("krv-appserver parado"), std::string::npos) << log;
}

} // namespace
} // namespace kalvo::servertest
