// What a statement may do is decided by the kind Firebird gives it when prepared: a database serves
// only reads unless it is set to take writes, and nothing changes its structure, files, users,
// privileges or generators.
#include <filesystem>

#include "platform/db/DataPacket.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

// Each test makes a fresh database file, picks with Start whether it takes writes, and sends
// statements with On. Refusals are judged by the error page, and what really happened in the file
// by Value, which reads through a second alias of the same file. Start must come before On or
// Value, since SetUp only creates the file and leaves the server down.
class TStatementKinds : public TServerTest {
protected:
    // P writes when executed; SP writes when selected from, so it looks like a read until it runs.
    // ExpectNothingChanged counts on T being empty and G standing at 0 here.
    void SetUp() override {
        Dir = std::make_unique<testsupport::TTempDir>("krv-kinds");
        Database = Dir->File("kinds.fdb");
        testsupport::CreateDatabaseWith(
            Database,
            {"CREATE TABLE T (ID INTEGER)", "CREATE SEQUENCE G",
             "CREATE PROCEDURE P AS BEGIN INSERT INTO T VALUES (5); END",
             "CREATE PROCEDURE SP RETURNS (X INTEGER) AS BEGIN INSERT INTO T VALUES (6); X = 1; SUSPEND; END"});
    }

    // KINDS as asked; CHECK, the same file taking writes, reads what a test left behind (a generator's
    // value is read with GEN_ID, which a database without writes refuses).
    void Start(bool writable) {
        // Both aliases name one file, so a change let through under KINDS shows under CHECK. CHECK
        // is writable whatever the argument, because the generator reads in the checks would
        // otherwise be refused in the read-only tests.
        TServerConfig config = BaseConfig();
        config.SetDatabase("KINDS", Database);
        config.SetWritable("KINDS", writable);
        config.SetDatabase("CHECK", Database);
        config.SetWritable("CHECK", true);
        StartServer(config);
    }

    httplib::Result On(const std::string& sql, const std::string& alias = "KINDS") {
        return Sql(sql, false, ServerUser, ServerPassword, alias);
    }

    // Wraps the query as a scalar subquery over the one-row RDB$DATABASE, so counts, sums and
    // generator values all come back as text: "select sum(ID) from T" becomes "select cast((select
    // sum(ID) from T) as varchar(30)) from RDB$DATABASE". A failure returns a text that equals no
    // expected number, so the caller's comparison fails and shows the cause.
    std::string Value(const std::string& sql) {
        auto result = On("select cast((" + sql + ") as varchar(30)) from RDB$DATABASE", "CHECK");
        if (!result) return "no answer";
        TDataTable table = ReadXmlPacket(result->body);
        return table.RowCount() == 1 ? std::string(table.GetString(0, 0)) : "not one row: " + result->body;
    }

    // Statements no database takes, each with what it would have left behind.
    std::vector<std::string> NeverRun() const {
        // Built anew on each call, as two entries carry paths inside this test's folder and
        // callers append to their copy. The last entry opens with blanks and a comment, so a look
        // at the first characters alone would not tell its kind.
        return {
            "create table ZZ (A integer)",
            "recreate table T (ID integer)",
            "drop table T",
            "grant all on T to PUBLIC",
            "revoke all on T from PUBLIC",
            "set generator G to 100",
            "alter sequence G restart with 50",
            "create user INTRUSO password 'x'",
            "alter user SYSDBA password 'trocada'",
            "create shadow 1 '" + Dir->File("shadow.fdb") + "'",
            "alter database add difference file '" + Dir->File("diff.delta") + "'",
            "alter database begin backup",
            "  /* a comment first */ CREATE INDEX IX ON T (ID)",
        };
    }

    // T must be empty when this is called, so a test that wrote rows deletes them first. A dropped
    // T would also show, as its count would then give no number.
    void ExpectNothingChanged() {
        EXPECT_EQ(Value("select count(*) from T"), "0");
        // A step of 0 reads the generator without moving it, so the check can be repeated.
        EXPECT_EQ(Value("select gen_id(G, 0) from RDB$DATABASE"), "0");
        // Firebird stores unquoted names in upper case, hence the capitals in the lookups of ZZ,
        // IX and INTRUSO.
        EXPECT_EQ(Value("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'ZZ'"), "0");
        EXPECT_EQ(Value("select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'IX'"), "0");
        EXPECT_EQ(Value("select count(*) from SEC$USERS where SEC$USER_NAME = 'INTRUSO'"), "0");
        EXPECT_EQ(Value("select count(*) from RDB$FILES"), "0");
        EXPECT_EQ(Value("select count(*) from RDB$USER_PRIVILEGES where RDB$USER = 'PUBLIC' and "
                        "RDB$RELATION_NAME = 'T'"),
                  "0");
        // 0 is the normal state; a "begin backup" that ran would leave another value here until
        // the backup was ended.
        EXPECT_EQ(Value("select MON$BACKUP_STATE from MON$DATABASE"), "0");
        EXPECT_FALSE(std::filesystem::exists(Dir->File("shadow.fdb")));
        EXPECT_FALSE(std::filesystem::exists(Dir->File("diff.delta")));
    }

    std::unique_ptr<testsupport::TTempDir> Dir;
    std::string Database;
};

TEST_F(TStatementKinds, ByDefaultADatabaseServesOnlyReads) {
    Start(false);
    struct TCase {
        std::string Sql, MessagePart;
    };
    std::vector<TCase> cases = {
        {"insert into T values (1)", "só aceita consultas"},
        {"update T set ID = 2", "só aceita consultas"},
        {"delete from T", "só aceita consultas"},
        {"execute procedure P", "só aceita consultas"},
        {"execute block as begin insert into T values (3); end", "só aceita consultas"},
        {"merge into T using RDB$DATABASE on 1 = 0 when not matched then insert values (4)", "só aceita consultas"},
        // Reads that would write are held by the read-only transaction.
        {"select * from SP", "read-only"},
        {"execute block returns (X integer) as begin insert into T values (7); X = 1; suspend; end",
         "EXECUTE BLOCK não é aceito"},
        {"with Q as (select 1 as A from RDB$DATABASE) select * from Q", ""},
    };
    // With the 13 statements of NeverRun the list grows from 9 to 22 cases, all run against the
    // same file before the single check at the end.
    for (const std::string& sql : NeverRun()) cases.push_back({sql, "não aceita comandos que alteram a estrutura"});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto result = On(c.Sql);
        // An empty part must branch off here: find("") matches at 0 in any text, so the check
        // below would pass whatever the message said.
        if (c.MessagePart.empty()) { // a select not spelled "select ..." still reads
            ASSERT_TRUE(result);
            EXPECT_EQ(ReadXmlPacket(result->body).RowCount(), 1u);
            continue;
        }
        EXPECT_NE(ExpectErrorPage(result).find(c.MessagePart), std::string::npos);
    }
    ExpectNothingChanged();
}

TEST_F(TStatementKinds, ADatabaseWithoutWritesRefusesReadsThatChangeSomethingAllTheSame) {
    Start(false);
    const std::string other = Dir->File("other.fdb");
    testsupport::CreateDatabaseWith(other, {"CREATE TABLE SEGREDO (X INTEGER)", "INSERT INTO SEGREDO VALUES (42)"});
    struct TCase {
        std::string Sql, Refused; // Refused: the construct the error page names; "" = it runs
    };
    const std::vector<TCase> cases = {
        {"execute block as begin execute statement 'set generator G to 777'; end", "EXECUTE BLOCK"},
        {"execute block returns (N integer) as begin execute statement 'select X from SEGREDO' on external '" + other +
             "' into N; suspend; end",
         "EXECUTE BLOCK"},
        {"select gen_id(G, 5) from RDB$DATABASE", "GEN_ID"},
        {"select /* a */ Gen_Id\n(G, 1) from RDB$DATABASE", "GEN_ID"},
        {"select next/**/value\n for G from RDB$DATABASE", "NEXT VALUE FOR"},
        // A q-string's own quote ends nothing: what follows it is code again.
        {"select q'{'}', gen_id(G, 1) from RDB$DATABASE", "GEN_ID"},
        // Words inside literals, quoted names and comments are no keywords.
        {"select 'execute block', 'it''s gen_id(G, 1)' from RDB$DATABASE", ""},
        {"select q'{next value for G'}' from RDB$DATABASE", ""},
        {"select 1 as \"GEN_ID\", 2 as \"ON EXTERNAL\" from RDB$DATABASE", ""},
        {"select 1 /* execute statement */ from RDB$DATABASE -- gen_id(G, 1)", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        auto result = On(c.Sql);
        if (c.Refused.empty()) {
            ASSERT_TRUE(result);
            ASSERT_FALSE(ReadErrorPage(result->body).Recognised) << ReadErrorPage(result->body).Message;
            EXPECT_EQ(ReadXmlPacket(result->body).RowCount(), 1u);
            continue;
        }
        const std::string message = ExpectErrorPage(result);
        EXPECT_NE(message.find("KINDS só aceita consultas"), std::string::npos) << message;
        EXPECT_NE(message.find(c.Refused + " não é aceito"), std::string::npos) << message;
        // The second case carries this path in its text; the message may name the construct but
        // not repeat the path.
        EXPECT_EQ(message.find(other), std::string::npos) << message;
    }
    // Firebird moves generators outside transaction control, so a rollback would not hide a step:
    // had a refused statement run, G would stand at 777, 5 or 1. This comes before the CHECK read
    // below, which moves G itself.
    EXPECT_EQ(Value("select gen_id(G, 0) from RDB$DATABASE"), "0");
    // The database that takes writes still reads a generator.
    auto writable = On("select next value for G from RDB$DATABASE", "CHECK");
    ASSERT_TRUE(writable);
    EXPECT_EQ(ReadXmlPacket(writable->body).RowCount(), 1u);
}

TEST_F(TStatementKinds, AWritableDatabaseTakesDataChangesButNeverStructure) {
    Start(true);
    for (const char* sql : {"insert into T values (1)", "update T set ID = 2", "execute procedure P"}) {
        auto result = On(sql);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->body, "OK") << sql;
    }
    // The insert leaves 1, the update makes it 2, and P adds a row of 5: 2 + 5 = 7.
    EXPECT_EQ(Value("select sum(ID) from T"), "7");
    auto selectable = On("select X from SP"); // a selectable procedure that writes runs in a write transaction
    ASSERT_TRUE(selectable);
    EXPECT_EQ(ReadXmlPacket(selectable->body).RowCount(), 1u);
    // Empties T of the rows written above, as ExpectNothingChanged wants a count of 0.
    ASSERT_EQ(On("delete from T")->body, "OK");

    std::vector<std::string> refused = NeverRun();
    // A block could reach any statement through EXECUTE STATEMENT.
    refused.push_back("execute block as begin execute statement 'create table ZZ (A integer)'; end");
    // Mixed case, a leading line comment and a comment between the two words must not hide the
    // block.
    refused.push_back("-- comment\n Execute\n/**/Block returns (X integer) as begin X = 1; suspend; end");
    for (const std::string& sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(ExpectErrorPage(On(sql)).empty());
    }
    ExpectNothingChanged();
}

TEST_F(TStatementKinds, TransactionControlIsRefusedEverywhere) {
    // Writable on purpose: the refusal then cannot come from the rule that only reads are served.
    Start(true);
    for (const char* sql : {"commit", "rollback", "set transaction", "savepoint S"}) {
        EXPECT_NE(ExpectErrorPage(On(sql)).find("comandos de transação"), std::string::npos) << sql;
    }
}

} // namespace
} // namespace kalvo::servertest
