// The krv-appserver program against what a hostile client or a careless set-up does: a second
// server on its port, statements built to exhaust Firebird's parser, a users file others can read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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
    EXPECT_EQ(WaitProgram(second, false), 2);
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
    EXPECT_NE(ReadErrorPage(Sql(port, longText)->body).Message.find("limite de 65536 bytes"), std::string::npos);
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
    EXPECT_NE(ReadErrorPage(Sql(port, deep)->body).Message.find("níveis de parênteses"), std::string::npos);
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
        EXPECT_EQ(WaitProgram(pid, false), 2) << std::oct << mode;
        EXPECT_NE(ReadAll(err).find("open to group or others"), std::string::npos) << ReadAll(err);
    }
    chmod(Users.c_str(), 0400);
    EXPECT_TRUE(Start(FreeLoopbackPort(), "err-ok"));
}

} // namespace
} // namespace kalvo::servertest
