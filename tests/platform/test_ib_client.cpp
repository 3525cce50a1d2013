// The Firebird client against real embedded databases: result types, parameter binding, errors,
// character sets and the connect/transaction state rules.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/app/Application.h"
#include "platform/app/Cancellation.h"
#include "platform/app/Exceptions.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using testsupport::TTempDir;

// Google Test builds a new fixture object for each test, so every test works on a database file of
// its own, and rows changed or a connection closed in one cannot disturb another.
class IBClient : public ::testing::Test {
protected:
    // Row 1 has a value in each column, row 2 has nothing but its key, and row 3 has a key and a
    // V. The tests count on this: three rows in all, nulls in row 2. The transaction is bound to
    // the database here but not started.
    void SetUp() override {
        FPath = FFolder.File("client.fdb");
        testsupport::CreateDatabaseWith(
            FPath, {
                       "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, B BIGINT, D DOUBLE PRECISION,"
                       " F FLOAT, N NUMERIC(15,2), N4 NUMERIC(4,1), V VARCHAR(30), C CHAR(3), DT DATE, TM TIME,"
                       " TS TIMESTAMP, M BLOB SUB_TYPE TEXT, RAW VARCHAR(10) CHARACTER SET NONE,"
                       " OCT CHAR(4) CHARACTER SET OCTETS, BL BLOB SUB_TYPE 0, FLAG BOOLEAN,"
                       " MRAW BLOB SUB_TYPE TEXT CHARACTER SET NONE)",
                       "INSERT INTO T VALUES (1, -7, 9000000000, 2.5, 0.25, 12.34, -123.4, 'Ação ótima', 'AZ',"
                       " '2024-02-29', '13:45:06.789', '2023-12-31 23:59:58.125', 'memo ção', x'41E7E36F', x'C0FF0000',"
                       " x'0001FF', TRUE, x'41E7E36F')",
                       "INSERT INTO T (ID) VALUES (2)",
                       "INSERT INTO T (ID, V) VALUES (3, 'three')",
                   });
        FDatabase.DatabaseName = FPath;
        FDatabase.Params.Add("user_name=SYSDBA");
        FDatabase.Open();
        FTransaction.SetDefaultDatabase(&FDatabase);
    }

    // Points the fixture's one dataset at the given statement without opening it. Each call
    // returns the same object, so a second call in a test changes the statement of the first.
    // Parameters are added by the caller after this and before Open.
    TIBClientDataSet& Query(const std::string& sql) {
        FDataSet.DBConnection = &FDatabase;
        FDataSet.DBTransaction = &FTransaction;
        FDataSet.CommandText = sql;
        return FDataSet;
    }

    // Members are destroyed in reverse order: the dataset first, then the transaction, the
    // database and last the folder holding its file. Keep the folder first and the dataset last
    // when adding members.
    TTempDir FFolder{"kalvo-ib"};
    std::string FPath;
    TIBDatabase FDatabase;
    TIBTransaction FTransaction;
    TIBClientDataSet FDataSet{"ds"};
};

TEST_F(IBClient, ResultColumnsHaveThePlatformTypesAndCharacterSizes) {
    // TWICE has no column behind it: Firebird computes the product of two INTEGERs as BIGINT,
    // hence the ftLargeint expected below.
    auto& ds = Query("SELECT ID, S, B, D, F, N, N4, V, C, DT, TM, TS, M, RAW, OCT, BL, FLAG, ID * 2 AS TWICE FROM T"
                     " ORDER BY ID");
    ds.Open();
    struct TExpected {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // Size means decimals for a BCD field, so NUMERIC(15,2) gives 2 and NUMERIC(4,1) gives 1. For
    // a string it is the declared length in characters, not the bytes they may take in the buffer.
    const TExpected expected[] = {
        {"ID", TFieldType::ftInteger, 0}, {"S", TFieldType::ftSmallint, 0},   {"B", TFieldType::ftLargeint, 0},
        {"D", TFieldType::ftFloat, 0},    {"F", TFieldType::ftFloat, 0},      {"N", TFieldType::ftBCD, 2},
        {"N4", TFieldType::ftBCD, 1},     {"V", TFieldType::ftString, 30},    {"C", TFieldType::ftString, 3},
        {"DT", TFieldType::ftDate, 0},    {"TM", TFieldType::ftTime, 0},      {"TS", TFieldType::ftDateTime, 0},
        {"M", TFieldType::ftMemo, 0},     {"RAW", TFieldType::ftString, 10},  {"OCT", TFieldType::ftString, 4},
        {"BL", TFieldType::ftBlob, 0},    {"FLAG", TFieldType::ftBoolean, 0}, {"TWICE", TFieldType::ftLargeint, 0},
    };
    // Fatal on purpose: the loop uses the field index on the expected array and would read past
    // its end if there were more fields.
    ASSERT_EQ(ds.FieldCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < ds.FieldCount(); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(ds.Fields(i).FieldName(), expected[i].Name);
        EXPECT_EQ(ds.Fields(i).DataType(), expected[i].Type);
        // The other types are not checked for size, so their zeros in the table are just fillers.
        if (expected[i].Type == TFieldType::ftString || expected[i].Type == TFieldType::ftBCD) {
            EXPECT_EQ(ds.Fields(i).Size(), expected[i].Size);
        }
    }
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(IBClient, ValuesArriveConvertedScaledAndTrimmed) {
    auto& ds = Query("SELECT * FROM T WHERE ID = 1");
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("S").AsInteger(), -7);
    // Beyond the 32-bit range, so a value cut to an int on the way would be noticed.
    EXPECT_EQ(ds.FieldByName("B").AsLargeInt(), 9000000000LL);
    EXPECT_DOUBLE_EQ(ds.FieldByName("D").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(ds.FieldByName("F").AsFloat(), 0.25);
    // NUMERIC is stored as a scaled integer, here 1234 with two decimals. 12.34 has no exact
    // double, hence the tolerance, whereas 2.5 and 0.25 above are exact in binary.
    EXPECT_NEAR(ds.FieldByName("N").AsFloat(), 12.34, 1e-9);
    EXPECT_NEAR(ds.FieldByName("N4").AsFloat(), -123.4, 1e-9);
    // As text the value shows its one declared decimal and no rounding noise from a double.
    EXPECT_EQ(ds.FieldByName("N4").AsString(), "-123.4");
    EXPECT_EQ(ds.FieldByName("V").AsString(), "Ação ótima");
    EXPECT_EQ(ds.FieldByName("C").AsString(), "AZ"); // CHAR(3) without its pad blank
    EXPECT_EQ(ds.FieldByName("DT").AsDateTime(), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(ds.FieldByName("TM").AsDateTime().Value, EncodeTime(13, 45, 6, 789).Value, 1e-9);
    EXPECT_NEAR(ds.FieldByName("TS").AsDateTime().Value, EncodeDateTime(2023, 12, 31, 23, 59, 58, 125).Value, 1e-9);
    EXPECT_EQ(ds.FieldByName("M").AsString(), "memo ção");
    // NONE and OCTETS bytes are code page 1252: they must come up as valid UTF-8.
    EXPECT_EQ(ds.FieldByName("RAW").AsString(), "Ação");
    // The stored bytes are C0 FF 00 00: À and ÿ in code page 1252, then two zero bytes that must
    // not become part of the text.
    EXPECT_EQ(ds.FieldByName("OCT").AsString(), "Àÿ");
    // Holds the same four bytes as RAW, 41 E7 E3 6F, but they come from a text blob instead of a
    // column in the row, and need the same conversion.
    EXPECT_EQ(ds.FieldByName("MRAW").AsString(), "Ação");
    // A binary blob is not text: its bytes come through unconverted, the leading zero included.
    EXPECT_EQ(std::get<TBytes>(ds.FieldByName("BL").Value()), (TBytes{0x00, 0x01, 0xFF}));
    EXPECT_TRUE(ds.FieldByName("FLAG").AsBoolean());
}

TEST_F(IBClient, NullColumnsStayNull) {
    auto& ds = Query("SELECT * FROM T WHERE ID = 2");
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    // Starts at 1 because column 0 is ID, the one value row 2 was given.
    for (int i = 1; i < ds.FieldCount(); ++i) EXPECT_TRUE(ds.Fields(i).IsNull()) << ds.Fields(i).FieldName();
}

struct TBindCase {
    const char* Name;
    const char* Sql;
    TValue Value;
    // The type the parameter is declared with, passed separately from the value: the null case has
    // a type but no value, and another case declares a date-time for a plain date.
    TFieldType Type;
    int ExpectedId;
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// TBindCase. Without it, a failing case would be printed as a dump of its bytes.
void PrintTo(const TBindCase& c, std::ostream* out) { *out << c.Name; }

// Deriving from the fixture gives each case a fresh database as well.
class IBBinding : public IBClient, public ::testing::WithParamInterface<TBindCase> {};

TEST_P(IBBinding, EachValueKindFindsItsRow) {
    const TBindCase& c = GetParam();
    auto& ds = Query(c.Sql);
    ds.Params().CreateParam(c.Type, "p", TParamType::ptInput).Value = c.Value;
    ds.Open();
    // A value bound with the wrong type, scale or character set would usually match nothing, so
    // one row is the real test and the ID tells that it is the right one.
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), c.ExpectedId);
}

// The value's kind often differs from the column's: an int32 against a SMALLINT, a double against
// a NUMERIC, the text "3" against an INTEGER. For RAW, the six UTF-8 bytes of "Ação" must be sent
// as the four stored ones. In the null case COALESCE turns the null into 3, so row 3 is found.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IBBinding,
    ::testing::Values(
        TBindCase{"int32", "SELECT ID FROM T WHERE S = :p", std::int32_t{-7}, TFieldType::ftInteger, 1},
        TBindCase{"int64", "SELECT ID FROM T WHERE B = :p", std::int64_t{9000000000LL}, TFieldType::ftLargeint, 1},
        TBindCase{"double", "SELECT ID FROM T WHERE N = :p", 12.34, TFieldType::ftFloat, 1},
        TBindCase{"utf8 string", "SELECT ID FROM T WHERE V = :p", std::string("Ação ótima"), TFieldType::ftString, 1},
        TBindCase{"string into NONE", "SELECT ID FROM T WHERE RAW = :p", std::string("Ação"), TFieldType::ftString, 1},
        TBindCase{"string as number", "SELECT ID FROM T WHERE ID = :p", std::string("3"), TFieldType::ftString, 3},
        TBindCase{"date", "SELECT ID FROM T WHERE DT = :p", EncodeDate(2024, 2, 29), TFieldType::ftDate, 1},
        TBindCase{"date-time with ms", "SELECT ID FROM T WHERE TS = :p", EncodeDateTime(2023, 12, 31, 23, 59, 58, 125),
                  TFieldType::ftDateTime, 1},
        TBindCase{"date-time midnight vs date", "SELECT ID FROM T WHERE DT >= :p AND ID = 1", EncodeDate(2024, 2, 29),
                  TFieldType::ftDateTime, 1},
        TBindCase{"time", "SELECT ID FROM T WHERE TM = :p", EncodeTime(13, 45, 6, 789), TFieldType::ftTime, 1},
        TBindCase{"bool", "SELECT ID FROM T WHERE FLAG = :p", true, TFieldType::ftBoolean, 1},
        TBindCase{"null", "SELECT ID FROM T WHERE COALESCE(:p, 3) = ID", std::monostate{}, TFieldType::ftInteger, 3}),
    [](const auto& info) {
        // Google Test allows letters, digits and underscores in these names, so "date-time with
        // ms" becomes "date_time_with_ms". Names must still differ after the change.
        std::string name = info.param.Name;
        // The cast below is needed because isalnum is undefined for a negative char, which a byte
        // above 127 can be.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(IBClient, ParametersBindByIndexInMarkerOrder) {
    // One name twice takes two parameters; a marker in a literal, identifier or comment is no marker.
    auto& ds = Query("SELECT ID FROM T /* :skip */ WHERE ID >= :x -- :skip\n"
                     " AND ID <= :x AND V <> ':no' ORDER BY ID");
    // The first x is 2 and the second 3, so the range covers rows 2 and 3. Row 2 drops out because
    // its V is null and a comparison with null is not true. Were both markers given the first
    // value, the range would be row 2 alone and the result empty.
    ds.Params().CreateParam(TFieldType::ftInteger, "x", TParamType::ptInput).Value = std::int32_t{2};
    ds.Params().CreateParam(TFieldType::ftInteger, "x", TParamType::ptInput).Value = std::int32_t{3};
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
}

TEST(IBParamMarkers, RewritesOnlyRealMarkers) {
    struct TCase {
        const char* Sql;
        const char* Rewritten;
        std::vector<std::string> Names;
    };
    // Names are listed in marker order, with repeats. A doubled quote does not end a literal, a
    // line break ends a "--" comment but not a block comment, and an unterminated literal runs to
    // the end of the text. Neither a double colon nor a colon followed by a blank starts a marker.
    const TCase cases[] = {
        {"A = :x AND B = :y", "A = ? AND B = ?", {"x", "y"}},
        {"A = :x OR A = :x", "A = ? OR A = ?", {"x", "x"}},
        {"S = ':x' AND T = 'it''s :y'", "S = ':x' AND T = 'it''s :y'", {}},
        {"\":x\" = :x_1", "\":x\" = ?", {"x_1"}},
        {"-- :a\nA = :b", "-- :a\nA = ?", {"b"}},
        {"/* :a \n */ :b", "/* :a \n */ ?", {"b"}},
        {"CAST(A AS INTEGER)::x", "CAST(A AS INTEGER)::x", {}},
        {"A = : x", "A = : x", {}},
        {"A IN (:p1,:p2)", "A IN (?,?)", {"p1", "p2"}},
        {"'unterminated :x", "'unterminated :x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sql);
        const TPreparedText text = RewriteParamMarkers(c.Sql);
        EXPECT_EQ(text.Sql, c.Rewritten);
        EXPECT_EQ(text.Names, c.Names);
    }
}

TEST_F(IBClient, OpenFiresAfterOpenOnceAndReplacesTheRows) {
    auto& ds = Query("SELECT ID FROM T WHERE ID < 3");
    int opened = 0;
    ds.AfterOpen = [&](TClientDataSet&) { ++opened; };
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.CommandText = "SELECT ID FROM T";
    // Opened again without a Close in between: the new statement runs and its three rows take the
    // place of the two, not added to them.
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(opened, 2);
}

TEST_F(IBClient, ServerErrorsCarryTheFullStatusTextAndCodes) {
    auto& ds = Query("SELECT NOPE FROM T");
    try {
        ds.Open();
        FAIL() << "no error";
    } catch (const EIBError& e) {
        const std::string message = e.what();
        // Firebird's SQL code for an unknown column.
        EXPECT_EQ(e.SQLCode(), -206);
        EXPECT_EQ(e.GDSCode(), 335544569L); // isc_dsql_error
        EXPECT_NE(message.find("\r\n"), std::string::npos) << message;
        EXPECT_NE(message.find("NOPE"), std::string::npos) << message;
        // A Portuguese lead, then Firebird's own words.
        EXPECT_EQ(message.rfind("erro do banco de dados: Dynamic SQL Error\r\n", 0), 0u) << message;
        // No blank lines between the parts of the message.
        EXPECT_EQ(message.find("\r\n\r\n"), std::string::npos);
        // The first line feed belongs to the first CR LF pair, so no bare line feed comes before
        // it.
        EXPECT_EQ(message.find('\n', 0), message.find("\r\n") + 1);
    }
    EXPECT_FALSE(ds.Active());
}

TEST_F(IBClient, AFailedOpenLeavesThePreviousRows) {
    auto& ds = Query("SELECT ID FROM T");
    ds.Open();
    ds.CommandText = "SELECT ID FROM MISSING_TABLE";
    EXPECT_THROW(ds.Open(), EIBError);
    // The old rows may be given up only once the new statement has succeeded; a dataset cleared
    // beforehand would be empty or closed here.
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 3);
}

// A statement that would count for hours: only the engine's cancel ends it. The message loop's
// turns come while it runs, and the transaction and attachment stay usable afterwards.
TEST_F(IBClient, ARaisedCancelFlagStopsTheRunningStatement) {
    // A fourfold cross join of a system table: the number of combinations is its row count to the
    // fourth power.
    auto& ds = Query("SELECT COUNT(*) FROM RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D");
    TCancelFlag flag;
    ds.CancelFlag = &flag;
    int turns = 0;
    Application().ProcessMessagesHook = [&] {
        // Raised on the fifth turn, which also proves that the hook keeps being called while the
        // statement runs.
        if (++turns == 5) flag.Request();
    };
    EXPECT_THROW(ds.Open(), ECancelled);
    // The hook refers to locals of this test and the application outlives them, so it is taken out
    // before the test goes on.
    Application().ProcessMessagesHook = nullptr;
    EXPECT_GE(turns, 5);
    EXPECT_FALSE(ds.Active());

    flag.Reset();
    ds.CommandText = "SELECT ID FROM T";
    // Runs on the same connection and transaction without restarting either, which shows that the
    // cancel ended the statement and nothing more.
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(IBClient, OpenRefusesStatementsWithoutRowsAndMissingParts) {
    EXPECT_THROW(Query("UPDATE T SET S = 1").Open(), EDatabaseError);
    // The missing parts are supplied one at a time: first neither connection nor transaction, then
    // a connection alone. The last check has both, but the database is closed, and Open must not
    // reconnect by itself.
    TIBClientDataSet unbound;
    unbound.CommandText = "SELECT ID FROM T";
    EXPECT_THROW(unbound.Open(), EDatabaseError);
    unbound.DBConnection = &FDatabase;
    EXPECT_THROW(unbound.Open(), EDatabaseError); // no transaction
    FDatabase.Close();
    EXPECT_THROW(Query("SELECT ID FROM T").Open(), EDatabaseError);
}

TEST_F(IBClient, ALockConflictReportsDeadlockInItsMessage) {
    // A lock conflict needs two transactions at once; the second gets its own attachment to the
    // same file.
    TIBDatabase other;
    other.DatabaseName = FPath;
    other.Params.Add("user_name=SYSDBA");
    other.Open();
    TIBTransaction first, second;
    first.SetDefaultDatabase(&FDatabase);
    second.SetDefaultDatabase(&other);
    // Without nowait the second update would wait for the first transaction to end. Both run on
    // this one thread, so that would hang the test.
    second.Params.Add("nowait");
    first.StartTransaction();
    second.StartTransaction();
    TIBSQL update1(FDatabase, first);
    update1.Prepare("UPDATE T SET S = 1 WHERE ID = 1");
    // Left uncommitted, so row 1 stays locked for the other transaction.
    update1.Execute();
    TIBSQL update2(other, second);
    update2.Prepare("UPDATE T SET S = 2 WHERE ID = 1");
    try {
        update2.Execute();
        FAIL() << "no conflict";
    } catch (const EIBError& e) {
        EXPECT_NE(std::string(e.what()).find("deadlock"), std::string::npos) << e.what();
        // Firebird's SQL code for a deadlock, which it also reports for an update conflict under
        // nowait.
        EXPECT_EQ(e.SQLCode(), -913);
    }
}

TEST_F(IBClient, ExecSqlReportsAffectedRowsAndRollbackUndoesThem) {
    auto& ds = Query("UPDATE T SET S = :s WHERE ID <> :id");
    ds.Params().CreateParam(TFieldType::ftInteger, "s", TParamType::ptInput).Value = std::int32_t{5};
    ds.Params().CreateParam(TFieldType::ftInteger, "id", TParamType::ptInput).Value = std::int32_t{1};
    // Rows 2 and 3: the parameters follow marker order, so s is 5 and id is 1, the row left out.
    EXPECT_EQ(ds.ExecSQL(), 2);
    // Nothing in the test started the transaction: ExecSQL did, and it leaves it running for the
    // caller to end.
    EXPECT_TRUE(FTransaction.InTransaction());
    FTransaction.SetActive(false); // going inactive rolls back
    TIBClientDataSet check;
    check.DBConnection = &FDatabase;
    check.DBTransaction = &FTransaction;
    check.CommandText = "SELECT COUNT(*) AS N FROM T WHERE S = 5";
    check.Open();
    // Row 1 has -7 in S and the other two are null again, so no row holds 5.
    EXPECT_EQ(check.FieldByName("N").AsInteger(), 0);
}

TEST_F(IBClient, ASnapshotTransactionKeepsItsViewUntilRestarted) {
    // A new dataset for each count, but on the fixture's transaction: what is seen depends on that
    // transaction and not on rows a dataset still holds.
    auto count = [&] {
        TIBClientDataSet ds;
        ds.DBConnection = &FDatabase;
        ds.DBTransaction = &FTransaction;
        ds.CommandText = "SELECT COUNT(*) AS N FROM T";
        ds.Open();
        return ds.FieldByName("N").AsInteger();
    };
    // Started before the insert below, so that the snapshot is older than the new row.
    FTransaction.SetActive(true);
    EXPECT_EQ(count(), 3);
    testsupport::ExecuteStatements(FPath, {"INSERT INTO T (ID) VALUES (4)"});
    EXPECT_EQ(count(), 3);
    // Ending and starting the transaction takes a new snapshot, and the fourth row comes into
    // view.
    FTransaction.SetActive(false);
    FTransaction.SetActive(true);
    EXPECT_EQ(count(), 4);
}

// Counts the connection operations the base class calls.
class TCountingDatabase : public TIBDatabase {
public:
    // Closes here, while the object is still a TCountingDatabase: once the base destructor runs,
    // virtual calls no longer reach the overrides of this class.
    ~TCountingDatabase() override { CloseHandle(); }
    int Connects = 0, Disconnects = 0;

protected:
    void DoConnect() override {
        // Counted before the base call, so an attempt that throws is counted too.
        ++Connects;
        TIBDatabase::DoConnect();
    }
    void DoDisconnect() override {
        ++Disconnects;
        TIBDatabase::DoDisconnect();
    }
};

TEST_F(IBClient, ConnectedCallsTheOperationsOnlyOnAChangeAndNotifiesAroundThem) {
    TCountingDatabase db;
    db.DatabaseName = FPath;
    db.Params.Add("USER_NAME=SYSDBA"); // names are matched ignoring case
    std::vector<std::string> events;
    // The sign records whether the database reported itself connected at that moment: not yet
    // before the connect, and already so after it.
    db.BeforeConnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "before+" : "before-"); };
    db.AfterConnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "after+" : "after-"); };
    db.BeforeDisconnect = [&](TIBDatabase&) { events.push_back("beforeDis"); };
    db.AfterDisconnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "afterDis+" : "afterDis-"); };
    db.SetConnected(true);
    // Asking for the state it already has must neither connect again nor notify, which is why four
    // calls give one connect, one disconnect and four events.
    db.SetConnected(true);
    db.SetConnected(false);
    db.SetConnected(false);
    EXPECT_EQ(db.Connects, 1);
    EXPECT_EQ(db.Disconnects, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"before-", "after+", "beforeDis", "afterDis-"}));
}

TEST_F(IBClient, DisconnectRollsBackRunningTransactionsAndEitherSideMayGoFirst) {
    // Held by pointer so that the test can destroy the database while the transaction still
    // exists.
    auto db = std::make_unique<TIBDatabase>();
    db->DatabaseName = FPath;
    db->Params.Add("user_name=SYSDBA");
    db->Open();
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(db.get());
    transaction.StartTransaction();
    TIBSQL insert(*db, transaction);
    insert.Prepare("INSERT INTO T (ID) VALUES (10)");
    insert.Execute();
    // Closed with the transaction still running and its insert uncommitted: the database has to
    // end the transaction itself, and the transaction object has to know it.
    db->Close();
    EXPECT_FALSE(transaction.InTransaction());
    db->Open();
    // The same transaction object starts again after the reconnect, so the close ended its work
    // but did not unbind it.
    transaction.StartTransaction();
    db.reset(); // the transaction outlives its database
    EXPECT_FALSE(transaction.InTransaction());
    // The database has removed itself from the transaction on its way out; a pointer left behind
    // would dangle.
    EXPECT_EQ(transaction.DefaultDatabase(), nullptr);
}

TEST(IBConnect, AMissingDatabaseOrBadNameRaisesEIBError) {
    TTempDir folder("kalvo-ib");
    // A valid database beside the missing one shows that the folder and the engine work, so the
    // failure below is down to the file name alone.
    testsupport::CreateEmbeddedDatabase(folder.File("exists.fdb"));
    TIBDatabase db;
    db.DatabaseName = folder.File("missing.fdb");
    db.Params.Add("user_name=SYSDBA");
    try {
        db.Open();
        FAIL();
    } catch (const EIBError& e) {
        // What failed in Portuguese, naming the database; Firebird's words ("I/O error ...") after it.
        const std::string lead = "não foi possível abrir o banco de dados " + db.DatabaseName + ": ";
        EXPECT_EQ(std::string(e.what()).rfind(lead, 0), 0u) << e.what();
        // The search starts after the lead, so a path that happened to contain the words could not
        // satisfy it.
        EXPECT_NE(std::string(e.what()).find("I/O error", lead.size()), std::string::npos) << e.what();
        EXPECT_NE(e.GDSCode(), 0);
    }
    EXPECT_FALSE(db.Connected());
}

TEST(IBConnect, AnAccentedPasswordConnectsWhateverTheProcessLocale) {
    // This test program never sets a locale: the attach must not depend on it to read UTF-8 texts.
    TTempDir folder("kalvo-ib");
    TIBDatabase db;
    db.DatabaseName = folder.File("senha.fdb");
    testsupport::CreateEmbeddedDatabase(db.DatabaseName);
    db.Params.Add("user_name=SYSDBA");
    // Outside ASCII on purpose: a C++ program starts in the "C" locale, where a conversion that
    // relies on the locale may fail on these bytes.
    db.Params.Add("password=pão de açúcar");
    db.Open();
    EXPECT_TRUE(db.Connected());
}

} // namespace
} // namespace kalvo
