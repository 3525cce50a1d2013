// The two forms of the stock query give the same result: the same rows, columns and types, the
// same order of TOTAL, the same integer sums and float sums equal to their last digits, on a small
// database built to hold every awkward case and on generated sample databases. And "Calcular"
// sends the form the registry chooses, byte for byte, on the multi-tier path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/OvexIBQuery.h"
#include "data/WebSQLText.h"
#include "platform/app/DateTime.h"
#include "platform/db/DataPacket.h"
#include "platform/http/HTTPClient.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "stock/StockQueryChoice.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"
#include "tests/data/test_query_fixtures.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/StockResult.h"
#include "tests/support/TempDir.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo {
namespace {

// The window of the 90-day view as on 2026-04-01 starts on 2026-01-01.
const TDateTime Today = EncodeDate(2026, 4, 1);

// Every case the two forms could treat differently. PRODUTOS and PEDIDOS_MESTRE have no primary
// key, as some host databases have none: codes and order numbers may repeat.
const std::vector<std::string>& AwkwardDatabase() {
    static const std::vector<std::string> statements{
        "CREATE TABLE PRODUTOS (CODIGO INTEGER, NOME VARCHAR(30), TIPO VARCHAR(30), FABRICANTE VARCHAR(30),"
        " COR VARCHAR(3), PRECO_FABRICA DOUBLE PRECISION, ESTOQUE_ATUAL INTEGER)",
        "CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER, DATA DATE)",
        "CREATE TABLE PEDIDOS_PRODUTOS (CODIGO INTEGER, COD_PEDIDO INTEGER, VALOR_UNITARIO DOUBLE PRECISION,"
        " QUANTIDADE INTEGER, CUSTO DOUBLE PRECISION)",
        "CREATE INDEX IX_P_CODIGO ON PRODUTOS (CODIGO)",
        "CREATE INDEX IX_M_PEDIDO ON PEDIDOS_MESTRE (PEDIDO)",
        "CREATE INDEX IX_M_DATA ON PEDIDOS_MESTRE (DATA)",
        "CREATE INDEX IX_L_CODIGO ON PEDIDOS_PRODUTOS (CODIGO)",
        "CREATE INDEX IX_L_PEDIDO ON PEDIDOS_PRODUTOS (COD_PEDIDO)",
        // Orders: the first day of the window, the day before it, a recent one, one without a date,
        // and order 7 twice (one copy in the window, one out).
        "INSERT INTO PEDIDOS_MESTRE VALUES (1, '2026-01-01')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (2, '2025-12-31')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (3, '2026-03-30')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (4, NULL)",
        "INSERT INTO PEDIDOS_MESTRE VALUES (7, '2026-02-10')",
        "INSERT INTO PEDIDOS_MESTRE VALUES (7, '2024-02-10')",
        // Band edges, each sold in the window; 50000 and 50001 are outside the list.
        "INSERT INTO PRODUTOS VALUES (-1, 'Menos um', 'T', 'F', 'AZU', 2.5, 3)",
        "INSERT INTO PRODUTOS VALUES (0, 'Zero', 'T', 'F', 'AZU', 1.25, 8)",
        "INSERT INTO PRODUTOS VALUES (29999, 'Borda normal', 'T', 'F', 'AZU', 3.3, 7)",
        "INSERT INTO PRODUTOS VALUES (30000, 'Borda 30000', 'T', 'F', 'AZU', 0.1, 9)",
        "INSERT INTO PRODUTOS VALUES (39999, 'Fim 30000', 'T', 'F', 'AZU', 0.7, 11)",
        "INSERT INTO PRODUTOS VALUES (40000, 'Borda 40000', 'T', 'F', 'AZU', 0.3, 13)",
        "INSERT INTO PRODUTOS VALUES (49999, 'Fim 40000', 'T', 'F', 'AZU', 1.1, 17)",
        "INSERT INTO PRODUTOS VALUES (50000, 'Fora', 'T', 'F', 'AZU', 5, 5)",
        "INSERT INTO PRODUTOS VALUES (50001, 'Fora também', 'T', 'F', 'AZU', 5, 5)",
        // Stock: zero, negative, null (never listed), and two equal stocks at equal prices (a tie
        // on TOTAL) and at different prices.
        "INSERT INTO PRODUTOS VALUES (100, 'Zerado', 'T', 'F', 'VRM', 4.2, 0)",
        "INSERT INTO PRODUTOS VALUES (101, 'Negativo', 'T', 'F', 'VRM', 4.2, -6)",
        "INSERT INTO PRODUTOS VALUES (102, 'Sem estoque lançado', 'T', 'F', 'VRM', 4.2, NULL)",
        "INSERT INTO PRODUTOS VALUES (103, 'Empate A', 'T', 'F', 'VRD', 2.5, 12)",
        "INSERT INTO PRODUTOS VALUES (104, 'Empate B', 'T', 'F', 'VRD', 2.5, 12)",
        "INSERT INTO PRODUTOS VALUES (105, 'Mesmo estoque', 'T', 'F', 'VRD', 9.75, 12)",
        // Null prices: a null TOTAL, and a null price with zero stock.
        "INSERT INTO PRODUTOS VALUES (110, 'Sem preço', 'T', 'F', 'PRT', NULL, 4)",
        "INSERT INTO PRODUTOS VALUES (111, 'Sem preço zerado', 'T', 'F', 'PRT', NULL, 0)",
        // Never sold; sold only before the window; sold only on an order without a date.
        "INSERT INTO PRODUTOS VALUES (120, 'Nunca vendido', 'T', 'F', 'BRC', 6, 6)",
        "INSERT INTO PRODUTOS VALUES (121, 'Vendido antes', 'T', 'F', 'BRC', 6, 6)",
        "INSERT INTO PRODUTOS VALUES (122, 'Pedido sem data', 'T', 'F', 'BRC', 6, 6)",
        // One code on two identical rows, and one code on two rows that differ in the name.
        "INSERT INTO PRODUTOS VALUES (130, 'Duplicado', 'T', 'F', 'AMR', 1.5, 2)",
        "INSERT INTO PRODUTOS VALUES (130, 'Duplicado', 'T', 'F', 'AMR', 1.5, 2)",
        "INSERT INTO PRODUTOS VALUES (131, 'Nome antigo', 'T', 'F', 'AMR', 1.5, 2)",
        "INSERT INTO PRODUTOS VALUES (131, 'Nome novo', 'T', 'F', 'AMR', 1.5, 2)",
        // Lines: the edges and the stock cases, one each in the window.
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (-1, 1, 4.1, 1, 2.2)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (0, 3, 2.2, 2, 1.1)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (29999, 1, 5.3, 3, 2.9)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (30000, 3, 0.3, 4, 0.05)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (39999, 1, 1.7, 5, 0.6)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (40000, 3, 0.9, 6, 0.2)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (49999, 1, 2.3, 7, 1.0)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (50000, 1, 9, 1, 4)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (50001, 3, 9, 1, 4)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (100, 1, 7.1, 1, 3.3)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (101, 3, 7.1, 2, 3.3)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (102, 3, 7.1, 2, 3.3)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (103, 1, 3.9, 1, 1.9)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (104, 3, 3.9, 2, 1.9)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (105, 1, 12.1, 3, 8.8)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (110, 3, 1.1, 1, 0.7)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (111, 3, 1.1, 1, 0.7)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (121, 2, 8, 1, 5)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (122, 4, 8, 1, 5)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (130, 1, 2.6, 2, 1.3)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (131, 3, 2.6, 2, 1.3)",
        // A code without a product, and a line of an order that does not exist.
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (140, 1, 1, 1, 1)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (29999, 99, 1, 1, 1)",
        // Several lines per order, the same product twice in one order, lines in and out of the
        // window, the repeated order 7, and null price, quantity and cost on some lines.
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (103, 1, 0.1, 3, 0.2)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (103, 1, 0.7, 9, 0.1)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (103, 2, 100, 50, 1)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (103, 7, 0.3, 2, 0.1)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (104, 7, 1.3, 1, 0.6)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (105, 3, NULL, 2, 0.4)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (105, 3, 1.9, NULL, 0.4)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (105, 3, 1.9, 4, NULL)",
        // Only null quantities: null sums.
        "INSERT INTO PRODUTOS VALUES (150, 'Quantidade nula', 'T', 'F', 'CNZ', 3, 3)",
        "INSERT INTO PEDIDOS_PRODUTOS VALUES (150, 3, 2, NULL, 1)",
    };
    return statements;
}

using TResult = testsupport::TStockResult;
using TRow = testsupport::TStockRow;

TResult RunForm(TIBDatabase& database, const std::string& sql, bool last90Days) {
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    TIBClientDataSet ds;
    ds.DBConnection = &database;
    ds.DBTransaction = &transaction;
    ds.CommandText = sql;
    const TStockParams params = StockParamsFor(last90Days, Today);
    ds.Params().CreateParam(TFieldType::ftUnknown, "xDATA", TParamType::ptUnknown).SetAsDateTime(params.StartDate);
    ds.Params().CreateParam(TFieldType::ftUnknown, "ESTOQUE", TParamType::ptUnknown).SetAsInteger(params.MinStock);
    ds.Open();
    TResult result = testsupport::StockResultOf(ds);
    transaction.SetActive(false);
    return result;
}

void ExpectSameResult(const TResult& original, const TResult& grouped) {
    testsupport::ExpectSameStockResult(original, grouped);
}

class StockQueryForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::UsePrivateFirebirdLock();
        Folder = new testsupport::TTempDir("kalvo-query-forms");
    }
    static void TearDownTestSuite() {
        delete Folder;
        Folder = nullptr;
    }

    // The grouped form, plain and with the hints of each join for this database's facts (read
    // through the query component, as "Calcular" reads them), against the first form. With
    // `literalStock` the forms without hints get the minimum stock written in, as the multi-tier
    // path sends it: bound as a parameter it takes a narrow stock column's type, which -99999999
    // does not fit.
    THostFacts CompareForms(const std::string& path, bool literalStock = false) {
        TIBDatabase database;
        database.DatabaseName = path;
        database.Params.Add("user_name=SYSDBA");
        database.Open();
        const THostFacts facts = ReadFacts(database);
        EXPECT_TRUE(facts.Read);
        for (bool last90Days : {true, false}) {
            SCOPED_TRACE(last90Days ? "90 days" : "all time");
            auto unhinted = [&](std::string text) {
                const std::string marker = ":ESTOQUE";
                if (literalStock) text.replace(text.find(marker), marker.size(), last90Days ? "-99999999" : "0");
                return text;
            };
            const TResult original = RunForm(database, unhinted(StockQuerySQL()), last90Days);
            EXPECT_FALSE(original.Rows.empty());
            const std::pair<const char*, std::string> forms[] = {
                {"grouped", unhinted(GroupedStockQuerySQL())},
                {"by index", JoinedText(GroupedStockQueryLines(StockQueryHintsFor(facts, TStockJoin::ByIndex)))},
                {"hash join of the window",
                 JoinedText(GroupedStockQueryLines(StockQueryHintsFor(facts, TStockJoin::HashWindow)))},
                {"hash join of all",
                 JoinedText(GroupedStockQueryLines(StockQueryHintsFor(facts, TStockJoin::HashAll)))},
            };
            for (const auto& [name, text] : forms) {
                SCOPED_TRACE(name);
                ExpectSameResult(original, RunForm(database, text, last90Days));
            }
            Results.push_back(original);
        }
        return facts;
    }

    static THostFacts ReadFacts(TIBDatabase& database) {
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TOvexIBQuery probe("qry_Estrutura");
        probe.Database = &database;
        probe.Transaction = &transaction;
        THostFacts facts = ReadHostFacts(probe);
        transaction.SetActive(false);
        return facts;
    }

    static std::string JoinedText(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }

    static testsupport::TTempDir* Folder;
    std::vector<TResult> Results; // the first form's, 90 days then all time
};

testsupport::TTempDir* StockQueryForms::Folder = nullptr;

TEST_F(StockQueryForms, SameResultOnADatabaseOfAwkwardCases) {
    const std::string path = Folder->File("awkward.fdb");
    testsupport::CreateDatabaseWith(path, AwkwardDatabase());
    CompareForms(path);

    // The fixture holds what it claims: ties, nulls, repeats and edges reach the compared rows.
    auto codes = [](const TResult& result) {
        std::vector<std::string> list;
        for (const TRow& row : result.Rows) list.push_back(*row.Key[0]);
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::vector<std::string> ninety = codes(Results[0]);
    EXPECT_EQ(ninety, (std::vector<std::string>{"-1", "0", "100", "101", "103", "104", "105", "110", "111", "130",
                                                "131", "131", "150", "29999", "30000", "39999", "40000", "49999"}));
    const TRow& twice = *std::find_if(Results[0].Rows.begin(), Results[0].Rows.end(),
                                      [](const TRow& row) { return *row.Key[0] == "130"; });
    EXPECT_EQ(twice.Quantidade, 4); // both copies of the product row count the line
    const TRow& nulls = *std::find_if(Results[0].Rows.begin(), Results[0].Rows.end(),
                                      [](const TRow& row) { return *row.Key[0] == "150"; });
    EXPECT_FALSE(nulls.Quantidade.has_value());
    const std::vector<std::string> allTime = codes(Results[1]);
    EXPECT_EQ(std::count(allTime.begin(), allTime.end(), "121"), 1); // sold before the window
    EXPECT_EQ(std::count(allTime.begin(), allTime.end(), "100"), 0); // no stock
}

// The shapes host databases have in the field, small: the declared types of money, quantity and
// stock, most codes from 50000 up, no index on the order date, and few products with many lines
// each (where the plain grouped form ANDs the code index into every order's lookup).
TEST_F(StockQueryForms, SameResultOnEveryShapeOfSampleDatabase) {
    struct TShape {
        const char* Name;
        int Products, Lines;
        TMoneyType Money = TMoneyType::Double;
        TQuantityType Quantity = TQuantityType::Integer;
        TStockType Stock = TStockType::Integer;
        int HighCodes = -1;
        bool DateIndex = true;
        // RDB$FIELD_TYPE as the database declares them: money, quantity, stock.
        int MoneyField = 27, QuantityField = 8, StockField = 8;
    };
    const TShape shapes[] = {
        {"padrão, semente 11", 700, 12000},
        {"NUMERIC(15,2) e NUMERIC(15,3)", 500, 8000, TMoneyType::Numeric15_2, TQuantityType::Numeric15_3,
         TStockType::Integer, -1, true, 16, 16},
        {"NUMERIC(15,2) e BIGINT", 500, 8000, TMoneyType::Numeric15_2, TQuantityType::BigInt, TStockType::Integer, -1,
         true, 16, 16},
        {"estoque SMALLINT", 500, 8000, TMoneyType::Double, TQuantityType::Integer, TStockType::SmallInt, -1, true, 27,
         8, 7},
        {"códigos altos, sem índice de data", 900, 9000, TMoneyType::Double, TQuantityType::Integer,
         TStockType::Integer, 75, false},
        {"poucos produtos", 40, 6000},
    };
    int n = 0;
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        TSampleOptions options;
        options.Products = shape.Products;
        options.Lines = shape.Lines;
        options.Seed = 11;
        options.Money = shape.Money;
        options.Quantity = shape.Quantity;
        options.Stock = shape.Stock;
        options.HighCodesPercent = shape.HighCodes;
        options.DateIndex = shape.DateIndex;
        options.File = Folder->File("shape-" + std::to_string(n++) + ".fdb");
        CreateSampleDatabase(options);
        THostFacts facts;
        ASSERT_NO_THROW(facts = CompareForms(options.File, shape.Stock == TStockType::SmallInt));
        // The shape is the one asked for, and the facts tell it.
        auto fieldType = [&](const char* column) {
            const THostColumn* found = facts.Column(column);
            return found ? found->FieldType : -1;
        };
        EXPECT_EQ(fieldType("PRODUTOS.PRECO_FABRICA"), shape.MoneyField);
        EXPECT_EQ(fieldType("PEDIDOS_PRODUTOS.CUSTO"), shape.MoneyField);
        EXPECT_EQ(fieldType("PEDIDOS_PRODUTOS.QUANTIDADE"), shape.QuantityField);
        EXPECT_EQ(fieldType("PRODUTOS.ESTOQUE_ATUAL"), shape.StockField);
        ASSERT_TRUE(facts.Column("PEDIDOS_MESTRE.DATA"));
        EXPECT_EQ(facts.Column("PEDIDOS_MESTRE.DATA")->Indexes, shape.DateIndex ? 1 : 0);
        EXPECT_TRUE(facts.FirstOrderDate.has_value());
        ASSERT_TRUE(facts.Column("PEDIDOS_PRODUTOS.COD_PEDIDO"));
        EXPECT_EQ(facts.Column("PEDIDOS_PRODUTOS.COD_PEDIDO")->Indexes, 1);
    }
}

// "Calcular" in multi-tier mode against a server that records what it receives and answers with
// the rows of the awkward database.
class StockQueryChoice : public querytest::TAppFixture {
protected:
    void SetUp() override {
        TAppFixture::SetUp();
        testsupport::UsePrivateFirebirdLock();
        Folder = std::make_unique<testsupport::TTempDir>("kalvo-query-choice");
        Registry = Folder->File("HKCU.reg");
        setenv("KRV_HKCU_FILE", Registry.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KRV_HKCU_FILE");
        TAppFixture::TearDown();
    }

    void WriteRegistry(const std::string& url, const char* original) {
        std::ofstream file(Registry, std::ios::binary | std::ios::trunc);
        file << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n";
        file << "\"WebServerActive\"=\"" << (url.empty() ? "0" : "1") << "\"\r\n";
        if (!url.empty()) file << "\"URLBase\"=\"" << url << "\"\r\n";
        if (original) file << "\"ConsultaOriginal\"=\"" << original << "\"\r\n";
        file << "\r\n";
    }

    std::unique_ptr<testsupport::TTempDir> Folder;
    std::string Registry;
};

TEST_F(StockQueryChoice, CalcularSendsTheChosenFormByteForByte) {
    const std::string path = Folder->File("awkward.fdb");
    testsupport::CreateDatabaseWith(path, AwkwardDatabase());
    // The rows the server gives back: the direct path's own, for every select it gets (the
    // select of the system tables too, which then tells nothing: the plain grouped form goes).
    WriteRegistry("", nullptr);
    std::string packet;
    {
        TStockSession direct;
        direct.Figures().FixedToday = Today;
        direct.Connect(path, "SYSDBA", "");
        ASSERT_TRUE(direct.Calculate());
        const auto& facts = direct.Figures().Chooser().Facts();
        ASSERT_TRUE(facts && facts->Read);
        const TStockParams params = StockParamsFor(true, Today);
        const std::vector<std::string> chosen =
            GroupedStockQueryLines(ChooseStockQueryHints(*facts, params.StartDate, Today));
        EXPECT_EQ(direct.Query.SQL().Lines(), chosen);
        EXPECT_NE(direct.Query.SQL().Text().find("(PRODUTOS.CODIGO + 0 < 50000)"), std::string::npos);
        packet = WriteXmlPacket(direct.Query.Data());
    }

    testsupport::THttpTestServer server;
    server.Answer("/ikrvwebserver.dll/login", "true");
    server.Answer("/ikrvwebserver.dll/sql", testsupport::MakeAnswer(200, packet, "text/xml"));
    struct TCase {
        const char* Value; // "ConsultaOriginal", or none
        const std::string& Sent;
        bool Probed; // the system tables asked first
    };
    const TCase cases[] = {
        {nullptr, GroupedStockQuerySQL(), true},
        {"0", GroupedStockQuerySQL(), true},
        {"1", StockQuerySQL(), false},
    };
    auto body = [](const std::string& q) {
        return THTTPClient::EncodeFormFields({{"z", "false"}, {"db", "KRV"}, {"u", "SYSDBA"}, {"p", "senha"}, {"q", q}},
                                             true);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "no value");
        WriteRegistry(server.BaseUrl(), c.Value);
        server.ClearRequests();
        TStockSession session;
        session.Figures().FixedToday = Today;
        session.Connect("KRV", "SYSDBA", "senha");
        ASSERT_TRUE(session.Calculate());
        EXPECT_GT(session.Table.RecordCount(), 10);
        ASSERT_TRUE(session.Calculate()); // the facts are read once per connection
        const auto requests = server.Requests();
        // The login, the select of the system tables, then the query twice.
        ASSERT_EQ(requests.size(), c.Probed ? 4u : 3u);
        if (c.Probed) {
            EXPECT_EQ(requests[1].Body, body(SubstituteParams(HostColumnsSQL() + "\r\n", TParams())));
        }
        // The text with the 90-day values written in, as the exchange writes them.
        const std::string expected = SubstituteParams(c.Sent, session.Query.Params());
        ASSERT_NE(expected.find("'01/01/2026'"), std::string::npos) << expected;
        EXPECT_EQ(requests.back().Body, body(expected));
        EXPECT_TRUE(Dialogs->Shown.empty());

        // A new connection reads them again.
        if (!c.Probed) continue;
        server.ClearRequests();
        session.Connect("KRV", "SYSDBA", "senha");
        ASSERT_TRUE(session.Calculate());
        EXPECT_EQ(server.Requests().size(), 3u);
    }
}

} // namespace
} // namespace kalvo
