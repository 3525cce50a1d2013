// The module's own query component through the real server: the stock query gives exactly the rows
// of the direct path, on the plain and on the compressed answer.
#include "data/OvexIBDatabase.h"
#include "data/OvexIBQuery.h"
#include "platform/app/Application.h"
#include "platform/app/Dialogs.h"
#include "stock/StockQuery.h"
#include "tests/server/server_fixture.h"

namespace kalvo::servertest {
namespace {

// The stock database is built once for the suite, while each test gets its own server, with the
// alias ESTOQUE on that file, and its own recorder of message boxes.
class TStockThroughServer : public TServerTest {
protected:
    static void SetUpTestSuite() {
        // This static function hides the base class's one, so the base set-up has to be called by
        // name, and before Folder() is used.
        TServerTest::SetUpTestSuite();
        StockDatabase() = Folder().File("stock.fdb");
        std::vector<std::string> sql = {
            "CREATE TABLE PRODUTOS (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30), TIPO VARCHAR(30), "
            "FABRICANTE VARCHAR(30), COR VARCHAR(3), PRECO_FABRICA DOUBLE PRECISION, ESTOQUE_ATUAL INTEGER)",
            "CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER NOT NULL PRIMARY KEY, DATA DATE)",
            "CREATE TABLE PEDIDOS_PRODUTOS (COD_PEDIDO INTEGER, CODIGO INTEGER, VALOR_UNITARIO DOUBLE PRECISION, "
            "QUANTIDADE INTEGER, CUSTO DOUBLE PRECISION)",
        };
        // Codes in every band and past 50000, stock negative, zero and positive, orders old and recent.
        const int codes[] = {-5, 12, 29999, 30000, 35500, 39999, 40000, 45123, 49999, 50000, 61000};
        // n is the row's position and drives price and stock. Row 4 gets 10 + 13 = 23 and a stock
        // of -4; row 2 gets 16.5 and 2 * 7 - 14 = 0; row 3 gets a stock of 7.
        int n = 0;
        for (int code : codes) {
            // The literals are split after \xA7 and \xA1 because the letters that follow, "a" and
            // "b", are hex digits and would be read as part of the escape. The doubled apostrophe
            // is SQL's way to write one; it and the double quotes give the answer's encoding
            // something to get wrong.
            sql.push_back("INSERT INTO PRODUTOS VALUES (" + std::to_string(code) +
                          ", 'Cal\xC3\xA7"
                          "ado " +
                          std::to_string(code) +
                          " \"n\xC2\xBA\" d''agua', 'T\xC3\xAAnis', 'F\xC3\xA1"
                          "brica, S/A', 'AZ', " +
                          std::to_string(10 + n * 3.25) + ", " + std::to_string(n % 4 == 0 ? -n : n * 7 - 14) + ")");
            ++n;
        }
        for (int order = 1; order <= 40; ++order) {
            // Half the orders are recent, the others years old.
            std::string date = order % 2 ? "CURRENT_DATE - " + std::to_string(order) : "DATE '2015-06-01'";
            sql.push_back("INSERT INTO PEDIDOS_MESTRE VALUES (" + std::to_string(order) + ", " + date + ")");
            // The product is picked by order % 11, so the 40 orders go round all the codes: order
            // 5 takes codes[5] = 39999, unit price 25.5, quantity 5 % 5 + 1 = 1 and cost 11.75 + 2
            // = 13.75, as order / 2 is an integer division.
            sql.push_back("INSERT INTO PEDIDOS_PRODUTOS VALUES (" + std::to_string(order) + ", " +
                          std::to_string(codes[order % std::size(codes)]) + ", " + std::to_string(20.5 + order) + ", " +
                          std::to_string(order % 5 + 1) + ", " + std::to_string(11.75 + order / 2) + ")");
        }
        testsupport::CreateDatabaseWith(StockDatabase(), sql);
    }

    // A function-local static shares the path between the suite's set-up and its tests; it is
    // empty until SetUpTestSuite assigns it.
    static std::string& StockDatabase() {
        static std::string path;
        return path;
    }

    void SetUp() override {
        auto dialogs = std::make_unique<TRecordingDialogs>();
        // The plain pointer is taken before the move, which leaves the unique_ptr null. The
        // application owns the recorder from then on, and the tests just look at it.
        Dialogs = dialogs.get();
        Application().SetDialogs(std::move(dialogs));
        TServerConfig config = BaseConfig();
        config.SetDatabase("ESTOQUE", StockDatabase());
        StartServer(config);
    }

    // Runs the stock query through `database` with the screen's two parameter sets.
    static TDataTable RunStockQuery(TOvexIBDatabase& database, bool last90Days) {
        // The transaction is declared before the query that points to it, so the query is
        // destroyed first.
        TOvexIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TOvexIBQuery query("qry_Dados");
        query.Database = &database;
        query.Transaction = &transaction;
        query.SetSQL(StockQueryLines());
        transaction.SetActive(false);
        transaction.SetActive(true);
        // The flag picks both parameters together: true gives today minus 90 days and -99999999,
        // false gives 1900-01-01 and 0. The recent orders are 1 to 39 days old and so fall inside
        // the 90 days; those of 2015 do not.
        query.Params().ParamByName("xDATA").SetAsDateTime(last90Days ? TDateTime{Date().Value - 90}
                                                                     : EncodeDate(1900, 1, 1));
        query.Params().ParamByName("ESTOQUE").SetAsInteger(last90Days ? -99999999 : 0);
        query.Open();
        // The rows are taken into a table of their own while the transaction is still active,
        // because query and transaction both end with this function.
        TDataTable rows = query.Data();
        transaction.SetActive(false);
        return rows;
    }

    TRecordingDialogs* Dialogs = nullptr;
};

TEST_F(TStockThroughServer, GivesExactlyTheRowsOfTheDirectPath) {
    TOvexIBDatabase direct;
    direct.UseRegProps = false;
    direct.DatabaseName = StockDatabase();
    direct.Params.Add("user_name=SYSDBA");
    direct.Params.Add("password=" + std::string(ServerPassword));
    direct.SetConnected(true);

    for (bool compressed : {false, true}) {
        TOvexIBDatabase web;
        web.UseRegProps = false;
        web.OvexMultiTierProps().Active = true;
        web.OvexMultiTierProps().URL = "http://127.0.0.1:" + std::to_string(Server->Port());
        web.OvexMultiTierProps().Compressed = compressed;
        // Here the name is the alias set up in the server's configuration; the direct connection
        // above uses the file path.
        web.DatabaseName = "ESTOQUE";
        web.Params.Add("user_name=SYSDBA");
        web.Params.Add("password=" + std::string(ServerPassword));
        web.SetConnected(true);
        ASSERT_TRUE(web.Connected()) << "the server refused the login";

        for (bool last90Days : {true, false}) {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") + (last90Days ? ", 90 days" : ", all time"));
            TDataTable expected = RunStockQuery(direct, last90Days);
            TDataTable got = RunStockQuery(web, last90Days);
            // Two empty tables would compare equal and prove nothing, so the direct path must
            // first give more than two rows.
            ASSERT_GT(expected.RowCount(), 2u);
            EXPECT_EQ(got.RowCount(), expected.RowCount());
            EXPECT_TRUE(got.SameContent(expected));
            const int quantity = expected.FieldIndex("QUANTIDADE");
            // Checked before the cast below, which would turn a negative index into a huge one.
            ASSERT_GE(quantity, 0);
            EXPECT_EQ(got.Fields()[static_cast<std::size_t>(quantity)].DataType, TFieldType::ftLargeint);
        }
        // The streamed text is evaluated only when the expectation fails, that is when the list
        // has a first element, so front() is not called on an empty one.
        EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->Shown.front().Text;
        web.SetConnected(false);
    }
    direct.SetConnected(false);
}

TEST_F(TStockThroughServer, TheModuleShowsTheServersMessages) {
    TOvexIBDatabase web;
    web.UseRegProps = false;
    web.OvexMultiTierProps().Active = true;
    web.OvexMultiTierProps().URL = "http://127.0.0.1:" + std::to_string(Server->Port());
    web.DatabaseName = "ESTOQUE";
    web.Params.Add("user_name=SYSDBA");
    web.Params.Add("password=errada");
    // A refused login does not throw here: Connected() stays false and one message box is
    // recorded.
    web.SetConnected(true);
    EXPECT_FALSE(web.Connected());
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Não foi possível conectar. Usuário/Senha inválidos");

    // With the right password the login passes; a bad statement then shows the server's message.
    web.Params.Clear();
    web.Params.Add("user_name=SYSDBA");
    web.Params.Add("password=" + std::string(ServerPassword));
    web.SetConnected(true);
    ASSERT_TRUE(web.Connected());
    TOvexIBQuery query("qry_Geral");
    query.Database = &web;
    query.SetSQL({"select NADA from PRODUTOS"});
    try {
        query.Open();
    } catch (const std::exception&) {
        // Reopening a query that never held rows raises; the message box is what the user sees.
    }
    // One box from the refused login and one from the bad statement; the successful login in
    // between added none.
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_NE(Dialogs->Shown[1].Text.find("NADA"), std::string::npos) << Dialogs->Shown[1].Text;
    // No "<" in the text means the message was taken out of the error page instead of the page's
    // markup being shown.
    EXPECT_EQ(Dialogs->Shown[1].Text.find("<"), std::string::npos) << Dialogs->Shown[1].Text;
}

} // namespace
} // namespace kalvo::servertest
