// TOvexIBQuery: the parameters rebuilt from its SQL text, the direct path against an embedded
// Firebird database, the web path against a server on 127.0.0.1, and what Open does when an
// exchange loads nothing. Both paths run the screen's stock query with its two parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "platform/app/CodePage1252.h"
#include "platform/app/Exceptions.h"
#include "platform/db/DataPacket.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "tests/data/test_query_fixtures.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"

namespace kalvo {
namespace {

using querytest::Compress;
using testsupport::MakeAnswer;
using testsupport::TCannedAnswer;
using testsupport::THttpTestServer;

// Opens one query component over its two routes and checks rows, errors, dialogs and after-open
// calls. The fixture creates a database file once per suite and gives each test its own database
// object, transaction, query and local HTTP server. A test picks the route with ConnectDirect or
// WebMode, sets the parameters after the SQL text, since a changed text rebuilds them, and then
// calls Open. On the web route the server either replays a prepared answer or runs the received
// text against the same file, which lets the results of both routes be compared.
constexpr const char* SqlPath = "/ikrvwebserver.dll/sql";
// The text starts with the query's name, so a query checked against it has to be called qry_Dados.
constexpr const char* MissingData = "qry_Dados: Provedor de dados ou base de dados perdidos";

const std::vector<std::string>& StockSchema() {
    // Each product covers one condition of the stock query. 30000 was sold only in 1900, 40001 and
    // 49999 have no positive stock, 200 was never sold and 50000 lies outside the code range.
    // 49999 was sold only in order 1, dated exactly 2026-01-01 00:00, so it shows that the date
    // limit is inclusive.
    static const std::vector<std::string> statements{
        "CREATE TABLE PRODUTOS (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30), TIPO VARCHAR(30), "
        "FABRICANTE VARCHAR(30), COR VARCHAR(3), PRECO_FABRICA DOUBLE PRECISION, ESTOQUE_ATUAL INTEGER)",
        "CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER NOT NULL PRIMARY KEY, DATA TIMESTAMP)",
        "CREATE TABLE PEDIDOS_PRODUTOS (COD_PEDIDO INTEGER, CODIGO INTEGER, VALOR_UNITARIO DOUBLE PRECISION, "
        "QUANTIDADE INTEGER, CUSTO DOUBLE PRECISION)",
        "INSERT INTO PRODUTOS VALUES (100, 'Camisa polo', 'Camisa', 'Malharia Sul', 'AZ', 12.5, 4)",
        "INSERT INTO PRODUTOS VALUES (30000, 'Calça d''água', 'Calça', 'Jeans & Cia', 'PT', 80.25, 10)",
        "INSERT INTO PRODUTOS VALUES (40001, 'Meia, cano alto', 'Meia', 'Fios (SP)', 'BR', 3.1, 0)",
        "INSERT INTO PRODUTOS VALUES (49999, 'Sem estoque', 'Boné', 'X', 'VD', 20, -2)",
        "INSERT INTO PRODUTOS VALUES (50000, 'Fora da faixa', 'Boné', 'X', 'VD', 20, 5)",
        "INSERT INTO PRODUTOS VALUES (200, 'Nunca vendido', 'Boné', 'X', 'VD', 20, 5)",
        "INSERT INTO PEDIDOS_MESTRE VALUES (1, '2026-01-01 00:00:00')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (2, '1900-01-01 00:00:00')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (3, '2026-03-20 10:00:00')",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (1, 100, 20, 2, 10)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (3, 100, 21, 1, 10)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (2, 30000, 100, 3, 70)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (3, 40001, 5, 10, 2.5)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (1, 49999, 30, 1, 15)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (1, 50000, 30, 1, 15)",
    };
    return statements;
}

// form-urlencoded value back to UTF-8 text ('+' is a blank, %XX a code page 1252 byte).
std::string FormField(const std::string& body, const std::string& name) {
    const std::string key = name + "=";
    // The leading "&" stops a name from matching the tail of a longer one; without such a match
    // only the first field of the body is left to try. For "z=true&u=A" and name u the "&" is at
    // 6, so the field starts at 7.
    std::size_t at = body.rfind("&" + key) != std::string::npos ? body.rfind("&" + key) + 1 : 0;
    // Needed for the fallback to position 0, where the body may begin with another field; a field
    // that is absent gives an empty string.
    if (body.compare(at, key.size(), key) != 0) return {};
    at += key.size();
    std::string value;
    for (; at < body.size() && body[at] != '&'; ++at) {
        if (body[at] == '+')
            value += ' ';
        else if (body[at] == '%' && at + 2 < body.size()) {
            // %E7 becomes the single byte 231. The position then moves past the two digits, and
            // the loop itself steps over the percent sign's place.
            value += static_cast<char>(std::stoi(body.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else
            value += body[at];
    }
    // Converted only after the whole value is decoded, because the escapes stand for code page
    // bytes and not for UTF-8.
    return Cp1252ToUtf8(value);
}

// The "z" field the server last received, with its "&".
std::string LastCompressionField(const THttpTestServer& server) {
    const auto requests = server.Requests();
    // Eight characters are exactly "z=false&". The true form is one shorter, so the result would
    // then end with the first character of the next field.
    return requests.empty() ? std::string() : requests.back().Body.substr(0, 8);
}

class QueryTest : public querytest::TAppFixture {
protected:
    // Runs once for all tests of the suite, with the private lock set up before the database is
    // created. The tests share the file, so they must only read it: a changed row would alter what
    // later tests expect.
    static void SetUpTestSuite() {
        testsupport::UsePrivateFirebirdLock();
        Folder = new testsupport::TTempDir("kalvo-query");
        DatabasePath = new std::string(Folder->File("stock.fdb"));
        testsupport::CreateDatabaseWith(*DatabasePath, StockSchema());
    }
    static void TearDownTestSuite() {
        delete DatabasePath;
        delete Folder;
    }

    void SetUp() override {
        TAppFixture::SetUp();
        Database.UseRegProps = false;
        Database.DatabaseName = *DatabasePath;
        Database.Params.Add("user_name=SYSDBA");
        Database.Params.Add("password=masterkey");
        Transaction.SetDefaultDatabase(&Database);
        Query = std::make_unique<TOvexIBQuery>("qry_Dados");
        Query->Database = &Database;
        Query->Transaction = &Transaction;
        // Each entry stands for one call of the handler and holds the number of rows at that
        // moment, so a single comparison checks both how often it fired and with what data.
        Query->AfterOpen = [this](TClientDataSet& dataSet) { AfterOpenRows.push_back(dataSet.RecordCount()); };
        Query->SetSQL(StockQueryLines());
    }
    void TearDown() override {
        // The query holds pointers to the database and the transaction, so it goes first. The
        // transaction is then ended before its connection closes, and the base fixture is torn
        // down last.
        Query.reset();
        Transaction.SetActive(false);
        Database.SetConnected(false);
        TAppFixture::TearDown();
    }

    // The "Últ. 90 Dias" box cleared: every product in stock ever sold.
    void AllTimeParams(TOvexIBQuery& query) {
        // Set by index, so the query must already hold the stock text, whose first marker is the
        // date and whose second is the stock limit.
        query.Params()[0].SetAsDateTime(EncodeDate(1900, 1, 1));
        query.Params()[1].SetAsInteger(0);
    }
    // Checked, as on 2026-04-01: from 2026-01-01 on, whatever the stock.
    void NinetyDayParams(TOvexIBQuery& query) {
        // 90 days before 2026-04-01 is 2026-01-01, as January to March 2026 have 31 + 28 + 31
        // days. The very low stock limit lets products with zero or negative stock through.
        query.Params()[0].SetAsDateTime(TDateTime{EncodeDate(2026, 4, 1).Value - 90});
        query.Params()[1].SetAsInteger(-99999999);
    }

    // The screen connects its database at start-up; the direct path needs it connected.
    void ConnectDirect() {
        Database.OvexMultiTierProps().Active = false;
        Database.SetConnected(true);
        // An ASSERT inside a helper only returns from the helper; the test that called it goes on,
        // although it is marked as failed.
        ASSERT_TRUE(Database.HandleIsAttached());
    }

    void WebMode(bool compressed = false) {
        // The reference changes the database's own settings. The query reads them when it opens,
        // so this has to be called before Open, and the database itself need not be connected.
        TOvexMultiTierProps& props = Database.OvexMultiTierProps();
        props.Active = true;
        props.URL = Server.BaseUrl();
        props.Compressed = compressed;
    }

    std::vector<std::int32_t> Codes(TClientDataSet& dataSet) {
        std::vector<std::int32_t> codes;
        // Leaves the cursor behind the last row, so a caller that wants to read a field afterwards
        // has to call First again.
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            codes.push_back(dataSet.FieldByName("CODIGO").AsInteger());
        return codes;
    }

    // A server that runs the statement it receives against the test database, as the application
    // server does, and answers with the packet (zlib of the binary form for z=true).
    void ServeFromDatabase() {
        Server.Handle(SqlPath, [](const testsupport::TRecordedRequest& request) {
            // Each request opens a connection of its own and does not touch the fixture's
            // Database. The login comes from the request's fields, so a query that sent the wrong
            // user would be noticed here, while the file is the suite's own.
            TIBDatabase database;
            database.DatabaseName = *DatabasePath;
            database.Params.Add("user_name=" + FormField(request.Body, "u"));
            database.Params.Add("password=" + FormField(request.Body, "p"));
            database.Open();
            TIBTransaction transaction;
            transaction.SetDefaultDatabase(&database);
            TIBClientDataSet dataSet;
            dataSet.DBConnection = &database;
            dataSet.DBTransaction = &transaction;
            // The text is run exactly as received and no parameters are set, so the literals
            // written into it must be complete and valid SQL.
            dataSet.CommandText = FormField(request.Body, "q");
            dataSet.Open();
            // The z field comes first in the body, so a prefix test is enough to choose between
            // the two answer formats.
            if (request.Body.rfind("z=true&", 0) == 0) {
                const TBytes zipped = Compress(WriteBinaryPacket(dataSet.Data()));
                return MakeAnswer(200, std::string(zipped.begin(), zipped.end()), "application/octet-stream");
            }
            return MakeAnswer(200, WriteXmlPacket(dataSet.Data()), "text/xml");
        });
    }

    static testsupport::TTempDir* Folder;
    static std::string* DatabasePath;

    TOvexIBDatabase Database;
    TOvexIBTransaction Transaction;
    // Held by pointer so that TearDown, or a test whose database is a local object, can destroy
    // the query before what it points to.
    std::unique_ptr<TOvexIBQuery> Query;
    std::vector<int> AfterOpenRows;
    THttpTestServer Server;
};

testsupport::TTempDir* QueryTest::Folder = nullptr;
std::string* QueryTest::DatabasePath = nullptr;

TEST_F(QueryTest, ParametersFollowTheMarkersOfTheText) {
    ASSERT_EQ(Query->Params().Count(), 2);
    EXPECT_EQ(Query->Params()[0].Name, "xDATA");
    EXPECT_EQ(Query->Params()[1].Name, "ESTOQUE");
    // Rebuilding gives only names; a type is known once a value or a DataType has been assigned.
    EXPECT_EQ(Query->Params()[0].DataType, TFieldType::ftUnknown);
    EXPECT_EQ(Query->Params()[1].ParamType, TParamType::ptUnknown);
    EXPECT_TRUE(Query->ReadOnly);

    // The same text keeps the values; any difference, even of letter case, rebuilds and loses them.
    AllTimeParams(*Query);
    Query->SetSQL(StockQueryLines());
    EXPECT_FALSE(Query->Params()[0].IsNull());
    std::vector<std::string> lower = StockQueryLines();
    lower[0] = "select";
    Query->SetSQL(lower);
    ASSERT_EQ(Query->Params().Count(), 2);
    EXPECT_TRUE(Query->Params()[0].IsNull());

    // Direct edits of the list rebuild too, one edit at a time.
    AllTimeParams(*Query);
    Query->SQL().Add("-- fim");
    EXPECT_TRUE(Query->Params()[1].IsNull());
    Query->SQL().Put(0, "SELECT :A, :A, ':B', \"C:D\", X::E FROM T");
    // Two come from :A, counted once per place, and two are the date and stock markers on the
    // lines that remain. The marker in the literal, the one in the quoted identifier and the
    // double colon give none.
    ASSERT_EQ(Query->Params().Count(), 4);
    EXPECT_EQ(Query->Params()[0].Name, "A");
    EXPECT_EQ(Query->Params()[1].Name, "A");
    Query->SQL().Clear();
    EXPECT_EQ(Query->Params().Count(), 0);
}

TEST_F(QueryTest, SQLTextEndsEveryLineWithCarriageReturnAndLineFeed) {
    Query->SQL().SetText("SELECT\nA\r\nFROM T\r\n");
    // Both kinds of line end split the text, and the one at the very end does not open a fourth
    // line.
    EXPECT_EQ(Query->SQL().Count(), 3);
    EXPECT_EQ(Query->SQL().Text(), "SELECT\r\nA\r\nFROM T\r\n");
}

TEST_F(QueryTest, DirectPathRunsTheStockQueryAndFiresAfterOpenOnce) {
    ConnectDirect();
    AllTimeParams(*Query);
    Query->Open();
    ASSERT_TRUE(Query->Active());
    // 40001 and 49999 are left out because their stock is 0 and -2, and the limit is "greater than
    // 0".
    EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{30000, 100})); // ORDER BY TOTAL DESC
    EXPECT_EQ(AfterOpenRows, (std::vector<int>{2}));
    // Codes has run to the end of the rows, so the cursor must return to product 30000 before its
    // fields are read.
    Query->First();
    // Equals the product's price times its stock, 80.25 * 10. Product 100 has 12.5 * 4 = 50 and
    // therefore comes second.
    EXPECT_DOUBLE_EQ(Query->FieldByName("TOTAL").AsFloat(), 802.5);
    EXPECT_EQ(Query->FieldByName("QUANTIDADE").DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(Query->FieldByName("NOME").AsString(), "Calça d'água");
    EXPECT_TRUE(Query->InnerDataSet().Active());

    // Open on an open query runs the statement again and replaces the rows.
    NinetyDayParams(*Query);
    Query->Open();
    // 30000 drops out because its only order is from 1900. The others follow by falling total: 50
    // for 100, then 0 for 40001, then -40 for 49999.
    EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{100, 40001, 49999}));
    EXPECT_EQ(AfterOpenRows, (std::vector<int>{2, 3}));
}

TEST_F(QueryTest, DirectPathCopiesDuplicateMarkersByIndex) {
    ConnectDirect();
    Query->SetSQL({"SELECT CODIGO FROM PRODUTOS WHERE CODIGO >= :C AND CODIGO <= :C ORDER BY CODIGO"});
    ASSERT_EQ(Query->Params().Count(), 2);
    // The two values differ on purpose: with 150 at both places no row would match, and with 40001
    // only one would.
    Query->Params()[0].SetAsInteger(150);
    Query->Params()[1].SetAsInteger(40001);
    Query->Open();
    EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{200, 30000, 40001}));
}

TEST_F(QueryTest, PlainDatabaseAlwaysTakesTheDirectPath) {
    TIBDatabase plain;
    plain.DatabaseName = *DatabasePath;
    plain.Params.Add("user_name=SYSDBA");
    plain.Open();
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&plain);
    // This class has no multi-tier settings, so there is nothing that could select the web route;
    // the request count below confirms that no request was sent.
    Query->Database = &plain;
    Query->Transaction = &transaction;
    AllTimeParams(*Query);
    Query->Open();
    EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{30000, 100}));
    EXPECT_EQ(Server.RequestCount(), 0u);
    // The query points at the local database and transaction, which are destroyed at the end of
    // this test, before TearDown runs. It therefore has to go first; the reset in TearDown then
    // finds an empty pointer and does nothing.
    Query.reset();
}

TEST_F(QueryTest, DirectPathErrorsPropagateAndKeepTheOldRows) {
    ConnectDirect();
    AllTimeParams(*Query);
    Query->Open();
    Query->SetSQL({"SELECT NADA FROM TABELA_QUE_NAO_EXISTE"});
    EXPECT_THROW(Query->Open(), EIBError);
    // The failed statement must not close the dataset: the two rows of the first Open stay, and
    // after-open does not fire a second time.
    EXPECT_TRUE(Query->Active());
    EXPECT_EQ(Query->RecordCount(), 2);
    EXPECT_EQ(AfterOpenRows.size(), 1u);
}

TEST_F(QueryTest, QueryWithoutDatabaseRaisesNamingTheQuery) {
    Query->Database = nullptr;
    try {
        Query->Open();
        FAIL() << "no error";
    } catch (const EDatabaseError& error) {
        // Only the start of the message is compared, since the rule is that the query's name comes
        // first.
        EXPECT_EQ(std::string(error.what()).rfind("qry_Dados: ", 0), 0u) << error.what();
    }
    EXPECT_EQ(Server.RequestCount(), 0u);
}

TEST_F(QueryTest, WebPathCopiesTheSettingsAndNeverTouchesTheDirectParts) {
    ServeFromDatabase();
    WebMode();
    TOvexMultiTierProps& props = Database.OvexMultiTierProps();
    props.WebServer = "ikrvwebserver.dll";
    props.AltWebServer = "alt.exe";
    // UseProxy stays off: the proxy settings are copied but not used.
    props.ProxyHost = "proxy.local";
    props.ProxyPort = 3128;
    props.ProxyUser = "pu";
    props.ProxyPass = "pp";
    // Settings the query held before are overwritten, not kept.
    Query->UseProxy = true;
    Query->Compressed = true;
    Query->WebServer = "outro.dll";
    Query->DataBaseName = "antigo";
    Database.DatabaseName = *DatabasePath;
    Database.Params.Clear();
    Database.Params.Add("USER_NAME=SYSDBA"); // looked up without regard to case
    Database.Params.Add("password=masterkey");
    // A transaction on no database raises if anything starts it.
    TOvexIBTransaction unused;
    Query->Transaction = &unused;
    AllTimeParams(*Query);

    Query->Open();

    EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{30000, 100}));
    EXPECT_EQ(AfterOpenRows, (std::vector<int>{2}));
    EXPECT_EQ(Query->URL, Server.BaseUrl());
    EXPECT_EQ(Query->AltWebServer, "alt.exe");
    EXPECT_EQ(Query->User, "SYSDBA");
    EXPECT_EQ(Query->Password, "masterkey");
    EXPECT_EQ(Query->WebServer, "ikrvwebserver.dll");
    EXPECT_EQ(Query->DataBaseName, *DatabasePath);
    EXPECT_EQ(Query->ProxyHost, "proxy.local");
    EXPECT_EQ(Query->ProxyPort, 3128);
    EXPECT_EQ(Query->ProxyUser, "pu");
    EXPECT_EQ(Query->ProxyPass, "pp");
    EXPECT_FALSE(Query->UseProxy);
    EXPECT_FALSE(Query->Compressed);
    // Confirms that the copied setting also shaped the request: the query held Compressed = true
    // before Open.
    EXPECT_EQ(LastCompressionField(Server), "z=false&");
    EXPECT_FALSE(Database.Connected()) << "the query does not log in";
    // The inner dataset serves the direct path, so after a web open it must be closed and hold no
    // command text.
    EXPECT_FALSE(Query->InnerDataSet().Active());
    EXPECT_TRUE(Query->InnerDataSet().CommandText.empty());
    EXPECT_FALSE(unused.Active());

    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string q = FormField(requests[0].Body, "q");
    // The database received the values as literals inside the statement. The blank after the
    // parenthesis is the one added when the text was spaced.
    EXPECT_NE(q.find("AND (PEDIDOS_MESTRE.DATA >= '01/01/1900') "), std::string::npos) << q;
    EXPECT_NE(q.find("AND (PRODUTOS.ESTOQUE_ATUAL > 0) "), std::string::npos) << q;
    EXPECT_EQ(FormField(requests[0].Body, "db"), *DatabasePath);
}

TEST_F(QueryTest, BothPathsGiveIdenticalDatasets) {
    // The connection stays open for the whole test. The web queries further down use the same
    // Database, so the route depends on its Active setting and not on whether it is connected.
    ConnectDirect();
    for (bool ninetyDays : {false, true}) {
        SCOPED_TRACE(ninetyDays ? "90 days" : "all time");
        TOvexIBQuery direct("qry_Direct");
        direct.Database = &Database;
        direct.Transaction = &Transaction;
        direct.SetSQL(StockQueryLines());
        ninetyDays ? NinetyDayParams(direct) : AllTimeParams(direct);
        direct.Open();
        ASSERT_GT(direct.RecordCount(), 0);

        // Replaying the packet the direct path produced, compressed binary and plain XML.
        for (bool compressed : {true, false}) {
            SCOPED_TRACE(compressed ? "compressed" : "plain");
            // Has neither a file name nor a login, because the server only replays an answer; a
            // URL and the two switches are enough.
            TOvexIBDatabase webDatabase;
            webDatabase.UseRegProps = false;
            webDatabase.OvexMultiTierProps().Active = true;
            webDatabase.OvexMultiTierProps().URL = Server.BaseUrl();
            webDatabase.OvexMultiTierProps().Compressed = compressed;
            // Taken from the direct query's own packet, so a difference found below can only come
            // from packing, sending or loading it.
            const TBytes zipped = Compress(WriteBinaryPacket(direct.Data()));
            Server.Answer(SqlPath, compressed ? MakeAnswer(200, std::string(zipped.begin(), zipped.end()),
                                                           "application/octet-stream")
                                              : MakeAnswer(200, WriteXmlPacket(direct.Data()), "text/xml"));
            TOvexIBQuery web("qry_Web");
            web.Database = &webDatabase;
            web.SetSQL(StockQueryLines());
            ninetyDays ? NinetyDayParams(web) : AllTimeParams(web);
            web.Open();
            EXPECT_TRUE(web.Data().SameContent(direct.Data()));
        }

        // And a server that runs the text it receives: the literals written in select the same rows.
        ServeFromDatabase();
        for (bool compressed : {true, false}) {
            WebMode(compressed);
            TOvexIBQuery web("qry_Web");
            web.Database = &Database;
            web.SetSQL(StockQueryLines());
            ninetyDays ? NinetyDayParams(web) : AllTimeParams(web);
            web.Open();
            EXPECT_TRUE(web.Data().SameContent(direct.Data())) << (compressed ? "compressed" : "plain");
        }
        // WebMode switched this same Database to the web route; without the reset the direct query
        // of the next round would also go over HTTP.
        Database.OvexMultiTierProps().Active = false;
    }
}

TEST_F(QueryTest, WebExchangeThatLoadsNothing) {
    WebMode();
    AllTimeParams(*Query);
    const std::string errorPage = "<html><TITLE>KRV.Net</TITLE><p align=center><strong><font face=Arial "
                                  "color=#990000 size=6>Base indisponível</font></strong></p></html>";
    struct TCase {
        const char* Name;
        std::vector<std::string> Sql;
        std::string Body;
        // The number of dialogs expected when the exchange fails: one for an answer that cannot be
        // loaded, none when the statement is not a select and so no rows are due.
        int Boxes;
    };
    const TCase cases[] = {
        {"error page", StockQueryLines(), errorPage, 1},
        {"answer that is not a packet", StockQueryLines(), "", 1},
        {"statement that is not a select", {"UPDATE PRODUTOS SET NOME = NOME"}, "ok", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Never loaded: the platform's missing-data error, prefixed by the query's name.
        auto fresh = std::make_unique<TOvexIBQuery>("qry_Dados");
        fresh->Database = &Database;
        fresh->SetSQL(c.Sql);
        // The UPDATE statement has no markers, and setting parameters by index needs both to
        // exist.
        if (fresh->Params().Count() == 2) AllTimeParams(*fresh);
        Server.Answer(SqlPath, MakeAnswer(200, c.Body, "text/html"));
        Dialogs->Shown.clear();
        try {
            fresh->Open();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& error) {
            EXPECT_STREQ(error.what(), MissingData);
        }
        EXPECT_EQ(static_cast<int>(Dialogs->Shown.size()), c.Boxes);
    }

    // Held rows: a failed exchange reopens them, and after-open fires with the old rows.
    ServeFromDatabase();
    Query->Open();
    ASSERT_EQ(AfterOpenRows, (std::vector<int>{2}));
    // Only the answer changes in this loop. The query keeps the stock statement, so the body "ok"
    // is also just an answer that cannot be loaded.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Server.Answer(SqlPath, MakeAnswer(200, c.Body, "text/html"));
        Query->Open();
        EXPECT_TRUE(Query->Active());
        EXPECT_EQ(Codes(*Query), (std::vector<std::int32_t>{30000, 100}));
    }
    // One entry for the load that worked and one for each of the three failed exchanges, each with
    // the two rows held from before.
    EXPECT_EQ(AfterOpenRows, (std::vector<int>{2, 2, 2, 2}));
}

// Through a server that runs the text it gets, as krv-appserver does: a "--" comment and an unset
// value written as NULL select what the direct path selects.
TEST_F(QueryTest, CommentsAndNullReachTheServerAsTheDirectPathReadsThem) {
    ServeFromDatabase();
    for (bool web : {false, true}) {
        SCOPED_TRACE(web ? "web" : "direct");
        if (web)
            WebMode();
        else
            ConnectDirect();
        TOvexIBQuery query("qry_Filtro");
        query.Database = &Database;
        query.Transaction = &Transaction;
        // AND binds tighter than OR, and a comparison with NULL is never true, so only product 100
        // is left. A blank lost after the NULL would join it to the word AND, and a comment kept
        // in the joined line would swallow the WHERE.
        query.SetSQL({"SELECT CODIGO FROM PRODUTOS -- filtro d'agua", "WHERE CODIGO = :C OR CODIGO = :X AND 1 = 1"});
        query.Params().ParamByName("C").SetAsInteger(100);
        // The type is set but no value, so that the parameter is written as an unquoted NULL.
        query.Params().ParamByName("X").DataType = TFieldType::ftInteger;
        query.Open();
        EXPECT_EQ(Codes(query), (std::vector<std::int32_t>{100}));
        EXPECT_TRUE(Dialogs->Shown.empty());
        if (!web) {
            // Closed after the direct round so that the web round starts without a connection and
            // depends on the server alone.
            Transaction.SetActive(false);
            Database.SetConnected(false);
        }
    }
}

// An error of the after-open handler leaves Open once, on every path, and the handler ran once.
TEST_F(QueryTest, AnAfterOpenErrorRunsTheHandlerOnceAndLeavesOnce) {
    ServeFromDatabase();
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        WebMode(compressed);
        AllTimeParams(*Query);
        int calls = 0;
        // Replaces the fixture's handler and refers to a counter that lives for one round only, so
        // the query must not be opened again before the next round installs a new handler.
        Query->AfterOpen = [&](TClientDataSet&) {
            ++calls;
            throw EDatabaseError("falha ao copiar as linhas");
        };
        try {
            Query->Open();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& error) {
            EXPECT_STREQ(error.what(), "falha ao copiar as linhas");
        }
        // If Open treated the handler's error as a failed load and reopened the rows, the handler
        // would run a second time.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(Dialogs->Shown.empty());
    }
}

TEST_F(QueryTest, WebRequestFailuresPropagateFromOpen) {
    WebMode();
    AllTimeParams(*Query);
    // A failing status raises out of Open and shows no rows. An error page sent with status 200 is
    // handled differently: it ends in a dialog.
    Server.Answer(SqlPath, MakeAnswer(500, "erro interno", "text/plain"));
    EXPECT_THROW(Query->Open(), EHTTPProtocolError);
    // Nothing listens on this port, so the connection itself fails and no status is ever received.
    Database.OvexMultiTierProps().URL = "http://127.0.0.1:" + std::to_string(THttpTestServer::ClosedPort());
    EXPECT_THROW(Query->Open(), EHTTPError);
    EXPECT_FALSE(Query->Active());
    EXPECT_TRUE(AfterOpenRows.empty());
}

TEST_F(QueryTest, WebPathShowsTheWaitWindowFromTheDatabaseSettings) {
    ServeFromDatabase();
    WebMode();
    AllTimeParams(*Query);
    // Installed before the first Open so that the check for no windows covers that call too.
    auto waitLog = InstallWaitWindows();
    Query->Open();
    EXPECT_TRUE(waitLog->Windows.empty());
    // Set on the database and not on the query: Open has to pick the setting up from there each
    // time.
    Database.OvexMultiTierProps().ShowWait = true;
    Query->Open();
    ASSERT_EQ(waitLog->Windows.size(), 1u);
    // The window was shown once and must be closed again by the time Open returns.
    EXPECT_EQ(waitLog->OpenCount(), 0);
}

} // namespace
} // namespace kalvo
