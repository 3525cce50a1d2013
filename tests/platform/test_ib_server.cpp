// Reaching a Firebird server on 127.0.0.1, and two processes on one database file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "platform/app/Exceptions.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using testsupport::TFirebirdServer;

// The transaction and dataset are local, so each call counts in a transaction object of its own
// and a second call does not reuse the first one's view of the data. The dataset is declared last
// and therefore destroyed before the transaction it uses. The table name goes into the SQL
// unquoted, so it must be a plain identifier.
int CountRows(TIBDatabase& db, const std::string& table) {
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&db);
    TIBClientDataSet ds;
    ds.DBConnection = &db;
    ds.DBTransaction = &transaction;
    ds.CommandText = "SELECT COUNT(*) AS N FROM " + table;
    ds.Open();
    return ds.FieldByName("N").AsInteger();
}

TEST(IBServer, ConnectsThroughAServerOnLoopbackInBothNameForms) {
    if (!TFirebirdServer::Available()) GTEST_SKIP() << "no Firebird server installed";
    testsupport::UseSuperClassicFirebird();
    TFirebirdServer server("S3cr'et!");
    const std::string file = server.Folder().File("remote.fdb");
    {
        // The loop below reads through new connections, so the table and its row must be committed
        // by the time this block ends.
        TIBDatabase creator;
        creator.DatabaseName = server.RemoteName(file);
        creator.Params.Add("user_name=SYSDBA");
        creator.Params.Add("password=" + server.Password());
        creator.CreateDatabase();
        creator.ExecuteImmediate("CREATE TABLE R (ID INTEGER, NOME VARCHAR(20))");
        creator.ExecuteImmediate("INSERT INTO R VALUES (1, 'Pé-de-moleque')");
    }
    // The braced list keeps both strings alive for the whole loop, so binding by reference is
    // sound.
    for (const std::string& name :
         {server.RemoteName(file), "inet://127.0.0.1:" + std::to_string(server.Port()) + "/" + file}) {
        SCOPED_TRACE(name);
        TIBDatabase db;
        db.DatabaseName = name;
        // Lower case here, upper case at creation: both spellings must reach the same account.
        db.Params.Add("user_name=sysdba");
        db.Params.Add("password=" + server.Password());
        db.Open();
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&db);
        TIBClientDataSet ds;
        ds.DBConnection = &db;
        ds.DBTransaction = &transaction;
        ds.CommandText = "SELECT NOME FROM R WHERE ID = :id";
        ds.Params().CreateParam(TFieldType::ftInteger, "id", TParamType::ptInput).Value = std::int32_t{1};
        ds.Open();
        EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Pé-de-moleque");
        // The declared length, 20, is expected, not the 13 characters of the stored value.
        EXPECT_EQ(ds.FieldByName("NOME").Size(), 20);
    }

    TIBDatabase wrong;
    wrong.DatabaseName = server.RemoteName(file);
    wrong.Params.Add("user_name=SYSDBA");
    wrong.Params.Add("password=not-it");
    try {
        wrong.Open();
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "a wrong password connected";
    } catch (const EIBError& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(wrong.Connected());
}

// Needs no installed server, since the test relies on nothing listening on port 1.
TEST(IBServer, AClosedServerPortIsAnEIBError) {
    testsupport::UseSuperClassicFirebird();
    TIBDatabase db;
    db.DatabaseName = "127.0.0.1/1:/tmp/none.fdb";
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("password=x");
    try {
        db.Open();
        FAIL() << "a closed port connected";
    } catch (const EIBError& e) {
        // "Unable to complete network request to host ..." as the detail of a Portuguese lead.
        const std::string lead = "não foi possível abrir o banco de dados 127.0.0.1/1:/tmp/none.fdb: ";
        // rfind with position 0 matches only at the start, so this is a prefix check; the next
        // line requires some detail after the prefix.
        EXPECT_EQ(std::string(e.what()).rfind(lead, 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), lead.size()) << e.what();
    }
}

TEST(IBSuperClassic, AnotherProcessOpensTheFileThisOneHoldsOpen) {
    testsupport::TTempDir folder("kalvo-sc");
    const std::string path = folder.File("shared.fdb");
    testsupport::CreateDatabaseWith(path, {"CREATE TABLE S (ID INTEGER)", "INSERT INTO S VALUES (1)"});
    TIBDatabase held;
    held.DatabaseName = path;
    held.Params.Add("user_name=SYSDBA");
    held.Open();
    // Proves the connection is attached and reading before the other process starts, and fixes the
    // baseline of 1 that must become 2.
    ASSERT_EQ(CountRows(held, "S"), 1);

    // The child inherits FIREBIRD and FIREBIRD_LOCK, so it shares this process's engine settings.
    const std::string script = folder.File("insert.sql");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before isql reads it.
    std::ofstream(script) << "connect '" << path << "' user 'SYSDBA';\n"
                          << "insert into S values (2);\ncommit;\nexit;\n";
    // With -b isql stops at the first error and exits with a nonzero code; both output streams go
    // to out.txt, to be shown if the check below fails.
    const std::string command = "/usr/bin/isql-fb -q -b -i '" + script + "' > '" + folder.File("out.txt") + "' 2>&1";
    // Blocks until the child ends, so its commit precedes the second count. The result is a wait
    // status, which WIFEXITED must vet before WEXITSTATUS means anything.
    const int status = std::system(command.c_str());
    std::ifstream out(folder.File("out.txt"));
    const std::string log{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_EQ(CountRows(held, "S"), 2);
}

// Firebird 3 ignores the attach item that asks Firebird 4 for the older forms of its types, whatever
// its text (Firebird 4 parses it: tests/firebird4), embedded and on a server alike.
TEST(IBServer, Firebird3TakesTheTypeBindItemSilently) {
    if (!TFirebirdServer::Available()) GTEST_SKIP() << "no Firebird server installed";
    testsupport::UseSuperClassicFirebird();
    TFirebirdServer server("bind-3");
    const std::string file = server.Folder().File("bind.fdb");
    {
        TIBDatabase creator;
        // A bare path attaches without a server, so no password is given here.
        creator.DatabaseName = file;
        creator.Params.Add("user_name=SYSDBA");
        creator.CreateDatabase();
        creator.ExecuteImmediate("CREATE TABLE B (Q BIGINT)");
        // Above 2147483647, so the value does not fit in 32 bits.
        creator.ExecuteImmediate("INSERT INTO B VALUES (3000000000)");
    }
    for (const std::string& name : {file, server.RemoteName(file)}) {
        // The cast gives both list elements one type, without which the list's type could not be
        // deduced. A null entry adds no set_bind parameter.
        for (const char* bind : {static_cast<const char*>(nullptr), "int128 to legacy; nonsense"}) {
            SCOPED_TRACE(name + (bind ? std::string(" ") + bind : std::string(" (default bind)")));
            TIBDatabase db;
            db.DatabaseName = name;
            db.Params.Add("user_name=SYSDBA");
            db.Params.Add("password=" + server.Password());
            if (bind) db.Params.Add(std::string("set_bind=") + bind);
            db.Open();
            TIBTransaction transaction;
            transaction.SetDefaultDatabase(&db);
            TIBClientDataSet ds;
            ds.DBConnection = &db;
            ds.DBTransaction = &transaction;
            // Firebird 4 would widen a SUM over BIGINT to INT128, the kind of type the bind item
            // is about. With the single row the result is 3000000000 + 3000000000 = 6000000000.
            ds.CommandText = "SELECT SUM(Q) + SUM(Q) AS S FROM B";
            ds.Open();
            EXPECT_EQ(ds.FieldByName("S").AsLargeInt(), 6000000000LL);
        }
    }
}

} // namespace
} // namespace kalvo
