// The krv-appserver program against what a hostile client or a careless set-up does: a second
// server on its port, statements built to exhaust Firebird's parser, a users file others can read.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>

#include <string>
#include <thread>

#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

namespace kalvo::servertest {
namespace {

class TProgramGuards : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = std::make_unique<testsupport::TTempDir>("krv-guards");
        Database = Dir->File("guards.fdb");
        testsupport::CreateDatabaseWith(Database, {"CREATE TABLE T (ID INTEGER)"});
        Users = Dir->File("users");
        WriteUsersFile(Users, {{"SYSDBA", "senha"}});
    }
    void TearDown() override {
        for (pid_t pid : Started) WaitProgram(pid, true);
    }

    // Starts the program serving KRV; true once it answers its first login.
    bool Start(int port, const std::string& errName, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"--database", "KRV=" + Database, "--users", Users};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        Started.push_back(StartProgram(port, arguments, Dir->File(errName)));
        return FirstLoginAnswer(port, "senha") == "true";
    }

    httplib::Result Sql(int port, const std::string& sql) {
        return PostForm(port, "/ikrvwebserver.dll/sql", "db=KRV&u=SYSDBA&p=senha&z=false&q=" + FormEncode(sql) + "&");
    }
    // The error page's message, or what came instead.
    static std::string ErrorOf(const httplib::Result& result) {
        if (!result) return "no answer: the server died?";
        TErrorPage page = ReadErrorPage(result->body);
        return page.Recognised ? page.Message : "not an error page: " + result->body.substr(0, 200);
    }

    std::unique_ptr<testsupport::TTempDir> Dir;
    std::string Database;
    std::string Users;
    std::vector<pid_t> Started;
};

TEST_F(TProgramGuards, ASecondServerOnTheSamePortFailsToStart) {
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Start(port, "first"));
    const std::string err = Dir->File("second");
    const pid_t second = StartProgram(port, {"--database", "KRV=" + Database, "--users", Users}, err);
    EXPECT_EQ(WaitProgramEnd(second, 10), 2);
    EXPECT_NE(ReadAll(err).find("endereço em uso"), std::string::npos) << ReadAll(err);
    // Every request still reaches the first one.
    for (int i = 0; i < 20; ++i) {
        auto login = PostForm(port, "/ikrvwebserver.dll/login", "db=KRV&u=SYSDBA&p=senha&");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->body, "true");
    }
}

TEST_F(TProgramGuards, StatementsBuiltToExhaustTheParserAreRefusedOrServed) {
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Start(port, "err"));
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    // 300 KB of conditions overflowed the 8 MB stack of an HTTP thread: over the length limit now.
    const std::string longText = "select 1 from RDB$DATABASE where 1=1" + repeat(" and 1=1", 30000);
    const std::string longMessage = ErrorOf(Sql(port, longText));
    EXPECT_NE(longMessage.find("limite de 65536 bytes"), std::string::npos) << longMessage;
    // Just under the limit, the densest nesting Firebird's parser recurses on (about 12 MB of stack).
    const std::string prefix = "select ";
    const std::string suffix = "1 from RDB$DATABASE";
    const std::string dense = prefix + repeat("- ", (65536 - prefix.size() - suffix.size()) / 2) + suffix;
    ASSERT_LE(dense.size(), 65536u);
    auto served = Sql(port, dense);
    ASSERT_TRUE(served) << "the server died";
    EXPECT_NE(served->body.find("<DATAPACKET"), std::string::npos) << served->body.substr(0, 300);
    // Deep parentheses cost Firebird memory by the square of their depth: refused before it sees them.
    const std::string deep = "select " + repeat("(", 2000) + "1" + repeat(")", 2000) + " from RDB$DATABASE";
    const std::string deepMessage = ErrorOf(Sql(port, deep));
    EXPECT_NE(deepMessage.find("níveis de parênteses"), std::string::npos) << deepMessage;
    // Quotes and comments do not count.
    auto quoted = Sql(port, "select '" + repeat("(", 300) + "' /* " + repeat("(", 300) + " */ from RDB$DATABASE");
    ASSERT_TRUE(quoted);
    EXPECT_NE(quoted->body.find("<DATAPACKET"), std::string::npos) << quoted->body.substr(0, 300);
    EXPECT_EQ(FirstLoginAnswer(port, "senha"), "true");
}

TEST_F(TProgramGuards, AUsersFileOthersMayReadIsRefused) {
    for (mode_t mode : {0640, 0604, 0660, 0602}) {
        chmod(Users.c_str(), mode);
        const std::string err = Dir->File("err");
        const pid_t pid = StartProgram(FreeLoopbackPort(), {"--database", "KRV=" + Database, "--users", Users}, err);
        EXPECT_EQ(WaitProgramEnd(pid, 10), 2) << std::oct << mode;
        EXPECT_NE(ReadAll(err).find("está aberto ao grupo ou a outros"), std::string::npos) << ReadAll(err);
    }
    chmod(Users.c_str(), 0400);
    EXPECT_TRUE(Start(FreeLoopbackPort(), "err-ok"));
}

TEST_F(TProgramGuards, AMissingDatabaseFileStopsTheStartAndOneThatCannotOpenIsAWarning) {
    const std::string missing = Dir->File("nao-existe.fdb");
    const std::string missingErr = Dir->File("err-missing");
    const pid_t pid = StartProgram(FreeLoopbackPort(), {"--database", "KRV=" + missing, "--users", Users}, missingErr);
    EXPECT_EQ(WaitProgramEnd(pid, 20), 2);
    const std::string refusal = ReadAll(missingErr);
    EXPECT_NE(refusal.find("o banco KRV não existe"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(missing), std::string::npos) << refusal;

    // A file that is no database: said at the start, and the other database is served.
    const std::string junk = Dir->File("lixo.fdb");
    std::ofstream(junk) << std::string(4096, 'x');
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Start(port, "err-junk", {"--database", "LIXO=" + junk}));
    const std::string warning = ReadAll(Dir->File("err-junk"));
    EXPECT_NE(warning.find("aviso: não foi possível abrir o banco LIXO"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("aviso: não foi possível abrir o banco KRV"), std::string::npos) << warning;
}

TEST_F(TProgramGuards, SlowSendersNeitherHoldServiceNorStayForever) {
    const std::string ini = Dir->File("server.ini");
    std::ofstream(ini) << "[limits]\nreceive_timeout_seconds = 2\nkeep_alive_seconds = 1\nreceive_limit_seconds = 4\n";
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Start(port, "err", {"--config", ini}));
    const std::string request = RequestText("HTTP/1.1", "login", "db=KRV&u=SYSDBA&p=senha&");

    // 200 sockets sending a request one byte at a time, far slower than the receive limit.
    std::vector<std::unique_ptr<TRawConnection>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<TRawConnection>(port));
        ASSERT_TRUE(slow.back()->Connected());
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        for (std::size_t at = 0; trickling && at < request.size(); ++at) {
            for (auto& connection : slow) connection->Send(request.substr(at, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (int i = 0; i < 5; ++i) { // legitimate requests from the same address are served meanwhile
        auto login = PostForm(port, "/ikrvwebserver.dll/login", "db=KRV&u=SYSDBA&p=senha&", 5);
        ASSERT_TRUE(login) << "not answered while slow senders trickle";
        EXPECT_EQ(login->body, "true");
    }
    trickling = false;
    trickle.join();

    // A request trickling in never silent for long (a byte every half second) is still cut once it
    // has taken longer than the receive limit in all, without an answer.
    {
        TRawConnection trickler(port);
        const auto started = std::chrono::steady_clock::now();
        bool cut = false;
        for (std::size_t at = 0; at < request.size() && !cut; ++at) {
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(8)) break;
            cut = !trickler.Send(request.substr(at, 1)); // fails once the server has closed
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        EXPECT_TRUE(cut) << "a trickling request held its connection past the receive limit";
    }
    // A body announced by nothing, then silence: the connection is closed after the receive limit.
    TRawConnection silent(port);
    ASSERT_TRUE(silent.Send("POST /ikrvwebserver.dll/sql HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\ndb=KRV"));
    bool closed = false;
    silent.ReadUntilClosed(15, closed);
    EXPECT_TRUE(closed);
    // An idle keep-alive connection is closed once its idle limit passes.
    TRawConnection idle(port);
    ASSERT_TRUE(idle.Send(request));
    std::string answer = idle.ReadUntilClosed(15, closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(answer.find("\r\n\r\ntrue"), std::string::npos) << answer;
}

// Requests sent back to back on one connection get their answers in order; an HTTP/1.0 client that
// asks for keep-alive gets its answer and a clean close or the next answer, never a mixed stream.
TEST_F(TProgramGuards, PipelinedAndHttp10RequestsAreAnsweredInOrder) {
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(Start(port, "err"));
    const std::string login = "db=KRV&u=SYSDBA&p=senha&";
    const std::string sql = login + "z=false&q=" + FormEncode("select 42 as N from RDB$DATABASE") + "&";
    for (const std::string version : {"HTTP/1.1", "HTTP/1.0"}) {
        SCOPED_TRACE(version);
        TRawConnection connection(port);
        const std::string keepAlive = version == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "";
        ASSERT_TRUE(connection.Send(
            RequestText(version, "login", login, keepAlive) + RequestText(version, "sql", sql, keepAlive) +
            RequestText(version, "login", "db=KRV&u=SYSDBA&p=errada&", "Connection: close\r\n")));
        bool closed = false;
        const std::string stream = connection.ReadUntilClosed(30, closed);
        EXPECT_TRUE(closed);
        const std::size_t first = stream.find("\r\n\r\ntrue");
        ASSERT_NE(first, std::string::npos) << stream;
        const std::size_t second = stream.find("N=\"42\"");
        const std::size_t third = stream.find("\r\n\r\nfalse");
        if (version == "HTTP/1.1") { // a pipelined request already read is kept for its turn
            EXPECT_NE(second, std::string::npos) << stream;
            EXPECT_NE(third, std::string::npos) << stream;
        }
        if (second != std::string::npos || third != std::string::npos) { // kept open: all three, in order
            EXPECT_LT(first, second) << stream;
            EXPECT_LT(second, third) << stream;
            std::size_t answers = 0;
            for (std::size_t at = stream.find("HTTP/1."); at != std::string::npos;
                 at = stream.find("HTTP/1.", at + 1)) {
                ++answers;
            }
            EXPECT_EQ(answers, 3u) << stream;
        } else {
            EXPECT_EQ(stream.find("HTTP/", 1), std::string::npos) << stream; // one answer, then closed
        }
    }
}

} // namespace
} // namespace kalvo::servertest
