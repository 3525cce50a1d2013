// Firebird 4's own types on a stock Firebird 4 server, direct and through krv-appserver: in the
// older forms the attachment asks for, and, with Firebird 4's client and no bind asked, in their
// own forms (INT128, NUMERIC(38,x), DECFLOAT, the WITH TIME ZONE types), read into the same fields
// and values; values that do not fit and types the module cannot read are errors, never numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include "platform/app/DateTime.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "tests/firebird4/Firebird4Fixture.h"
#include "tests/server/program_fixture.h"
#include "tests/server/server_fixture.h"

namespace kalvo::fb4test {
namespace {

const char* const TypesDatabase = "tipos.fdb";

// Decimal floats whose digits fill every form of a densely packed declet (8 and 9 in each place).
const struct {
    const char* D16;
    const char* D34;
} Decimals[] = {
    {"9999999999999999", "9876543210987654321098765432109876"},
    {"8888888888888888E-20", "-8989898989898989898989898989898989E+100"},
    {"-1234567898765432E+200", "0.0000000000000000000000000000000089"},
    {"9080706050403020E-398", "1000000000000000000000000000000009E-6176"},
    {"0", "-0.000899"},
};

// The bind a connection asks for: the default (the older forms) or none.
enum class TBind { Legacy, None };

std::unique_ptr<TIBDatabase> Connect(TBind bind) {
    auto database = std::make_unique<TIBDatabase>();
    database->DatabaseName = Firebird4().RemoteName(TypesDatabase);
    database->Params.Add("user_name=SYSDBA");
    database->Params.Add(std::string("password=") + Password);
    if (bind == TBind::None) database->Params.Add("set_bind=");
    database->Open();
    return database;
}

TDataTable ReadDirect(const std::string& sql, TBind bind) {
    std::unique_ptr<TIBDatabase> database = Connect(bind);
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(database.get());
    TIBClientDataSet dataSet("ds");
    dataSet.DBConnection = database.get();
    dataSet.DBTransaction = &transaction;
    dataSet.CommandText = sql;
    dataSet.Open();
    return dataSet.Data();
}

class Firebird4Types : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TIBDatabase database;
        database.DatabaseName = Firebird4().RemoteName(TypesDatabase);
        database.Params.Add("user_name=SYSDBA");
        database.Params.Add(std::string("password=") + Password);
        database.CreateDatabase("DEFAULT CHARACTER SET UTF8");
        for (const char* sql : {
                 "CREATE TABLE NOVOS (ID INTEGER NOT NULL, I INT128, N NUMERIC(38,2), D16 DECFLOAT(16),"
                 " D34 DECFLOAT(34), T TIME WITH TIME ZONE, TS TIMESTAMP WITH TIME ZONE)",
                 "INSERT INTO NOVOS VALUES (1, 1234567890123, 12345678.91, 1.5, 0.1, '10:15:30.5 +03:00',"
                 " '2025-03-01 23:30:00 -03:00')",
                 "INSERT INTO NOVOS VALUES (2, -9223372036854775808, -0.01, -2.5E-300, 1E+300, '00:00:00 -00:30',"
                 " '2025-01-01 00:00:00 America/Sao_Paulo')",
                 "CREATE TABLE GRANDES (I INT128, I2 INT128, N NUMERIC(38,2), D34 DECFLOAT(34))",
                 "INSERT INTO GRANDES VALUES (1180591620717411303424, -170141183460469231731687303715884105728,"
                 " 92233720368547758.08, 1E+400)",
                 "CREATE TABLE DECIMAIS (ID INTEGER, D16 DECFLOAT(16), D34 DECFLOAT(34))",
                 "CREATE TABLE MATRIZ (ID INTEGER, A INTEGER [3])",
                 "INSERT INTO MATRIZ (ID) VALUES (1)",
             })
            database.ExecuteImmediate(sql);
        for (std::size_t i = 0; i < std::size(Decimals); ++i) {
            database.ExecuteImmediate("INSERT INTO DECIMAIS VALUES (" + std::to_string(i) + ", " + Decimals[i].D16 +
                                      ", " + Decimals[i].D34 + ")");
        }
        database.Close();
        Server = std::make_unique<TAppServer>(Firebird4().RemoteName(TypesDatabase));
    }
    static void TearDownTestSuite() { Server.reset(); }

    // The answer of krv-appserver to `sql`: its rows, or its error page's message in `error`.
    static TDataTable ReadThroughServer(const std::string& sql, std::string& error) {
        const auto answer = servertest::PostForm(
            Server->Port(), "/ikrvwebserver.dll/sql",
            servertest::FormBodyOf({{"db", "KRV"}, {"u", "SYSDBA"}, {"p", Password}, {"q", sql}, {"z", "false"}}));
        if (!answer) {
            error = "no answer";
            return {};
        }
        const servertest::TErrorPage page = servertest::ReadErrorPage(answer->body);
        if (page.Recognised) {
            error = page.Message;
            return {};
        }
        return ReadXmlPacket(answer->body);
    }

    static std::unique_ptr<TAppServer> Server;
};
std::unique_ptr<TAppServer> Firebird4Types::Server;

double NowUtc() { return static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0; }

// The fields and values the module reads of NOVOS: times in the session's zone (UTC), as the older
// forms give them, or each in its own zone when `ownZones` (the new forms, read without a bind).
void ExpectNovos(const TDataTable& table, bool ownZones) {
    ASSERT_EQ(table.RowCount(), 2u);
    const TFieldDefs& f = table.Fields();
    const TFieldType types[] = {TFieldType::ftInteger, TFieldType::ftLargeint, TFieldType::ftBCD,
                                TFieldType::ftFloat,   TFieldType::ftFloat,    TFieldType::ftTime,
                                TFieldType::ftDateTime};
    ASSERT_EQ(f.size(), std::size(types));
    for (std::size_t c = 0; c < f.size(); ++c) EXPECT_EQ(f[c].DataType, types[c]) << f[c].Name;
    EXPECT_EQ(f[2].Size, 2);
    EXPECT_EQ(table.GetInt64(0, 1), 1234567890123LL);
    EXPECT_EQ(table.GetInt64(1, 1), INT64_MIN);
    EXPECT_EQ(table.GetDecimal(0, 2), 1234567891LL);
    EXPECT_EQ(table.GetDecimal(1, 2), -1);
    EXPECT_EQ(table.GetDouble(0, 3), 1.5);
    EXPECT_EQ(table.GetDouble(1, 3), -2.5E-300);
    EXPECT_EQ(table.GetDouble(0, 4), 0.1); // the double nearest to the decimal
    EXPECT_EQ(table.GetDouble(1, 4), 1E+300);
    // In their own zones, or moved into the session's (UTC here) by the older forms.
    const TDateTime t0 = ownZones ? EncodeTime(10, 15, 30, 500) : EncodeTime(7, 15, 30, 500);
    const TDateTime t1 = ownZones ? EncodeTime(0, 0, 0, 0) : EncodeTime(0, 30, 0, 0);
    const TDateTime s0 = ownZones ? EncodeDateTime(2025, 3, 1, 23, 30, 0, 0) : EncodeDateTime(2025, 3, 2, 2, 30, 0, 0);
    const TDateTime s1 = ownZones ? EncodeDateTime(2025, 1, 1, 0, 0, 0, 0) : EncodeDateTime(2025, 1, 1, 3, 0, 0, 0);
    EXPECT_NEAR(table.GetDateTime(0, 5).Value, t0.Value, 1e-9);
    EXPECT_NEAR(table.GetDateTime(1, 5).Value, t1.Value, 1e-9);
    EXPECT_NEAR(table.GetDateTime(0, 6).Value, s0.Value, 1e-9);
    EXPECT_NEAR(table.GetDateTime(1, 6).Value, s1.Value, 1e-9);
}

const char* const NovosSql = "SELECT ID, I, N, D16, D34, T, TS FROM NOVOS ORDER BY ID";
const char* const RegionTimeSql =
    "SELECT CAST('10:00:00 America/Sao_Paulo' AS TIME WITH TIME ZONE) FROM RDB$DATABASE"; // -03:00

TEST_F(Firebird4Types, TheOlderFormsReadTheSameDirectAndThroughTheServer) {
    // The session's time zone decides the older forms' times: this server runs in UTC.
    const TDataTable zone =
        ReadDirect("SELECT RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') FROM RDB$DATABASE", TBind::Legacy);
    ASSERT_EQ(zone.RowCount(), 1u);
    ASSERT_TRUE(zone.GetString(0, 0) == "Etc/UTC" || zone.GetString(0, 0) == "+00:00" ||
                zone.GetString(0, 0) == "UTC" || zone.GetString(0, 0) == "GMT")
        << zone.GetString(0, 0);
    {
        SCOPED_TRACE("direct");
        ExpectNovos(ReadDirect(NovosSql, TBind::Legacy), false);
        EXPECT_NEAR(ReadDirect(RegionTimeSql, TBind::Legacy).GetDateTime(0, 0).Value, EncodeTime(13, 0, 0, 0).Value,
                    1e-9);
    }
    {
        SCOPED_TRACE("krv-appserver");
        std::string error;
        const TDataTable table = ReadThroughServer(NovosSql, error);
        EXPECT_EQ(error, "");
        ExpectNovos(table, false);
    }
}

TEST_F(Firebird4Types, TheServerReadsTheBindItem) {
    // A text Firebird 4 cannot parse fails the attach: the item reaches the server, whichever client.
    TIBDatabase database;
    database.DatabaseName = Firebird4().RemoteName(TypesDatabase);
    database.Params.Add("user_name=SYSDBA");
    database.Params.Add(std::string("password=") + Password);
    database.Params.Add("set_bind=int128 to nonsense");
    EXPECT_THROW(database.Open(), EDatabaseError);
}

TEST_F(Firebird4Types, CurrentTimestampAndTheSumsOfBigintAreReadOnBothPaths) {
    // Firebird 4 makes CURRENT_TIMESTAMP a TIMESTAMP WITH TIME ZONE and SUM over BIGINT an INT128.
    const std::string sql = "SELECT CURRENT_TIMESTAMP AS AGORA, CURRENT_TIME AS HORA, SUM(CAST(I AS BIGINT)) AS SOMA "
                            "FROM NOVOS WHERE ID = 1";
    std::string error;
    const TDataTable viaServer = ReadThroughServer(sql, error);
    EXPECT_EQ(error, "");
    for (const TDataTable& table : {ReadDirect(sql, TBind::Legacy), viaServer}) {
        ASSERT_EQ(table.RowCount(), 1u);
        EXPECT_EQ(table.Fields()[0].DataType, TFieldType::ftDateTime);
        EXPECT_EQ(table.Fields()[1].DataType, TFieldType::ftTime);
        EXPECT_NEAR(table.GetDateTime(0, 0).Value, NowUtc(), 5.0 / 1440);
        EXPECT_EQ(table.Fields()[2].DataType, TFieldType::ftLargeint);
        EXPECT_EQ(table.GetInt64(0, 2), 1234567890123LL);
    }
}

TEST_F(Firebird4Types, ATypeTheModuleCannotReadIsNamedWithWhatTheAdministratorCanDo) {
    const std::string sql = "SELECT ID, A FROM MATRIZ";
    const std::string expected = "A coluna 'A' é do tipo ARRAY, que este módulo não lê. Peça ao administrador do "
                                 "servidor Firebird que ponha \"DataTypeCompatibility = 3.0\" no firebird.conf";
    try {
        ReadDirect(sql, TBind::Legacy);
        ADD_FAILURE() << "the array column was read";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
    std::string error;
    ReadThroughServer(sql, error);
    EXPECT_NE(error.find(expected), std::string::npos) << error;
}

// Each DECFLOAT as the double nearest to its decimal digits (what the server's older form gives).
void ExpectDecimals(const TDataTable& table) {
    ASSERT_EQ(table.RowCount(), std::size(Decimals));
    for (std::size_t row = 0; row < table.RowCount(); ++row) {
        EXPECT_EQ(table.GetDouble(row, 1), std::strtod(Decimals[row].D16, nullptr)) << Decimals[row].D16;
        EXPECT_EQ(table.GetDouble(row, 2), std::strtod(Decimals[row].D34, nullptr)) << Decimals[row].D34;
    }
}

TEST_F(Firebird4Types, DecimalFloatsAreTheNearestDoubles) {
    const std::string sql = "SELECT ID, D16, D34 FROM DECIMAIS ORDER BY ID";
    ExpectDecimals(ReadDirect(sql, TBind::Legacy));
    std::string error;
    ExpectDecimals(ReadThroughServer(sql, error));
    EXPECT_EQ(error, "");
    if (UsingFirebird4Client()) ExpectDecimals(ReadDirect(sql, TBind::None));
}

TEST_F(Firebird4Types, ValuesBeyondTheFieldsAreErrorsOnBothPaths) {
    for (const char* column : {"I", "I2", "N", "D34"}) {
        SCOPED_TRACE(column);
        const std::string sql = std::string("SELECT ") + column + " FROM GRANDES";
        EXPECT_THROW(ReadDirect(sql, TBind::Legacy), EDatabaseError);
        std::string error;
        const TDataTable table = ReadThroughServer(sql, error);
        EXPECT_NE(error, "") << "rows: " << table.RowCount();
    }
}

// With Firebird 4's client a connection that asks for no bind gets the new types themselves.
TEST_F(Firebird4Types, WithoutTheBindFirebird4sClientHandsTheNewTypesOver) {
    if (!UsingFirebird4Client()) {
        // Firebird 3's client refuses them at prepare: the bind is what lets it read these columns.
        EXPECT_THROW(ReadDirect(NovosSql, TBind::None), EDatabaseError);
        return;
    }
    // This process really runs the root's client.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    EXPECT_NE(mapped.find(Firebird4().ClientLibraryFolder() + "/libfbclient.so.4"), std::string::npos);

    ExpectNovos(ReadDirect(NovosSql, TBind::None), true);
    // A time in a named zone, placed by the client's own time zone functions.
    const TDataTable named = ReadDirect(RegionTimeSql, TBind::None);
    EXPECT_NEAR(named.GetDateTime(0, 0).Value, EncodeTime(10, 0, 0, 0).Value, 1e-9);
    const TDataTable now = ReadDirect("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE", TBind::None);
    EXPECT_NEAR(now.GetDateTime(0, 0).Value, NowUtc(), 5.0 / 1440);

    const struct {
        const char* Column;
        const char* Message;
    } tooLarge[] = {
        {"I", "O valor 1180591620717411303424 da coluna 'I' (INT128) não cabe"},
        {"I2", "O valor -170141183460469231731687303715884105728 da coluna 'I2' (INT128) não cabe"},
        {"N", "O valor 92233720368547758.08 da coluna 'N' (NUMERIC(38,2)) não cabe"},
        {"D34", "O valor 1E+400 da coluna 'D34' (DECFLOAT(34)) não cabe"},
    };
    for (const auto& c : tooLarge) {
        try {
            ReadDirect(std::string("SELECT ") + c.Column + " FROM GRANDES", TBind::None);
            ADD_FAILURE() << c.Column << " was read";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace kalvo::fb4test
