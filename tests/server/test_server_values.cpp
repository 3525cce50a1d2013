// The server and the direct client read Firebird's values alike: the module gets the same cells
// whichever way it reaches the database, in both packet forms.
#include <zlib.h>

#include "platform/db/DataPacket.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBSQL.h"
#include "platform/ib/IBTransaction.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

// Values whose reading is easy to get wrong: OCTETS padding, times finer than a millisecond (one
// rounding up into the next day), a time before 1899-12-30, a scaled number, CHAR padding.
constexpr const char* KValuesQuery =
    "SELECT CAST('AB' AS CHAR(4) CHARACTER SET OCTETS) AS OCT, "
    "CAST('12:34:56.7896' AS TIME) AS AT_TIME, "
    "CAST('23:59:59.9999' AS TIME) AS LATE, "
    "CAST('2026-01-02 23:59:59.9996' AS TIMESTAMP) AS STAMP, "
    "CAST('1850-06-01 18:00:00.0004' AS TIMESTAMP) AS OLD, "
    "CAST(-12.345 AS NUMERIC(9,3)) AS AMOUNT, "
    "CAST('x' AS CHAR(3)) AS PADDED "
    "FROM RDB$DATABASE";

TDataTable Direct(const std::string& database)
{
    TIBDatabase db;
    db.DatabaseName = database;
    db.Params.Add("user_name=SYSDBA");
    db.Open();
    TIBTransaction tr;
    tr.SetDefaultDatabase(&db);
    tr.StartTransaction();
    TIBSQL sql(db, tr);
    sql.Prepare(KValuesQuery);
    sql.Execute();
    TDataTable table(sql.ResultFields());
    sql.FetchAll(table);
    return table;
}

TDataTable InflatedBinary(const std::string& data)
{
    TBytes out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
    out.resize(size);
    return ReadBinaryPacket(out);
}

using TValues = TServerTest;

TEST_F(TValues, ServerAnswersCarryTheCellsOfTheDirectPath)
{
    const TDataTable direct = Direct(SharedDatabase());
    ASSERT_EQ(direct.RowCount(), 1u);
    EXPECT_EQ(direct.GetString(0, 0), "AB");
    EXPECT_EQ(direct.GetDateTime(0, 1), EncodeTime(12, 34, 56, 790));
    EXPECT_EQ(direct.GetDateTime(0, 2), EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(direct.GetDateTime(0, 3), EncodeDateTime(2026, 1, 3, 0, 0, 0, 0));
    EXPECT_EQ(direct.GetDateTime(0, 4), EncodeDateTime(1850, 6, 1, 18, 0, 0, 0));
    EXPECT_DOUBLE_EQ(direct.GetDouble(0, 5), -12.345);
    EXPECT_EQ(direct.GetString(0, 6), "x");

    StartServer();
    auto plain = Sql(KValuesQuery, false);
    auto packed = Sql(KValuesQuery, true);
    ASSERT_TRUE(plain && packed);
    ASSERT_FALSE(ReadErrorPage(plain->body).Recognised) << ReadErrorPage(plain->body).Message;
    ASSERT_FALSE(ReadErrorPage(packed->body).Recognised) << ReadErrorPage(packed->body).Message;
    const TDataTable answers[] = {ReadXmlPacket(plain->body), InflatedBinary(packed->body)};
    for (const TDataTable& answer : answers) {
        ASSERT_EQ(answer.FieldCount(), direct.FieldCount());
        ASSERT_EQ(answer.RowCount(), 1u);
        for (std::size_t c = 0; c < direct.FieldCount(); ++c) {
            EXPECT_EQ(answer.Fields()[c].DataType, direct.Fields()[c].DataType) << direct.Fields()[c].Name;
            EXPECT_EQ(answer.Get(0, c), direct.Get(0, c)) << direct.Fields()[c].Name;
        }
    }
}

} // namespace
} // namespace kalvo::servertest
