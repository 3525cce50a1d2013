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

#include "data/WebSQLText.h"
#include "platform/app/DateTime.h"
#include "platform/db/DataPacket.h"
#include "platform/http/HTTPClient.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "stock/StockRules.h"
#include "stock/StockSession.h"
#include "tests/data/test_query_fixtures.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/HttpTestServer.h"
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

// One result row: the eight grouped columns as text (null as no value), the integer sum, and the
// three float sums.
struct TRow {
    std::vector<std::optional<std::string>> Key;
    std::optional<std::int64_t> Quantidade;
    std::optional<double> Lucratividade, Faturado, Total;
    bool operator<(const TRow& other) const { return Key < other.Key; }
};

struct TResult {
    std::vector<std::tuple<std::string, TFieldType, int>> Columns; // name, type, size
    std::vector<TRow> Rows;
};

std::optional<double> FloatOf(const TField& field) {
    return field.IsNull() ? std::nullopt : std::optional<double>(field.AsFloat());
}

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
    TResult result;
    for (int f = 0; f < ds.FieldCount(); ++f)
        result.Columns.emplace_back(ds.Fields(f).FieldName(), ds.Fields(f).DataType(), ds.Fields(f).Size());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        TRow row;
        for (const char* name :
             {"CODIGO", "NOME", "TIPO", "FABRICANTE", "COR", "PRECO_FABRICA", "ESTOQUE_ATUAL", "TOTAL"}) {
            const TField field = ds.FieldByName(name);
            row.Key.push_back(field.IsNull() ? std::nullopt : std::optional<std::string>(field.AsString()));
        }
        const TField sold = ds.FieldByName("QUANTIDADE");
        if (!sold.IsNull()) row.Quantidade = sold.AsLargeInt();
        row.Lucratividade = FloatOf(ds.FieldByName("LUCRATIVIDADE"));
        row.Faturado = FloatOf(ds.FieldByName("FATURADO"));
        row.Total = FloatOf(ds.FieldByName("TOTAL"));
        result.Rows.push_back(std::move(row));
    }
    transaction.SetActive(false);
    return result;
}

// Sums taken in another order differ in their last bits only.
void ExpectSameSum(const std::optional<double>& a, const std::optional<double>& b, const char* what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
        EXPECT_NEAR(*a, *b, 1e-12 * std::max({1.0, std::fabs(*a), std::fabs(*b)})) << what;
    }
}

// Rows with equal TOTAL may come in any order (ORDER BY 8 DESC says nothing about them): the TOTAL
// sequence must match row by row, and within each run of equal TOTAL the rows match as sets.
void ExpectSameResult(const TResult& original, const TResult& grouped) {
    EXPECT_EQ(grouped.Columns, original.Columns);
    ASSERT_EQ(grouped.Rows.size(), original.Rows.size());
    for (std::size_t i = 0; i < original.Rows.size(); ++i)
        ASSERT_EQ(grouped.Rows[i].Total, original.Rows[i].Total) << "row " << i;
    std::size_t begin = 0;
    while (begin < original.Rows.size()) {
        std::size_t end = begin + 1;
        while (end < original.Rows.size() && original.Rows[end].Total == original.Rows[begin].Total) ++end;
        std::vector<TRow> a(original.Rows.begin() + begin, original.Rows.begin() + end);
        std::vector<TRow> b(grouped.Rows.begin() + begin, grouped.Rows.begin() + end);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b[i].Key, a[i].Key);
            EXPECT_EQ(b[i].Quantidade, a[i].Quantidade) << *a[i].Key[0];
            ExpectSameSum(a[i].Lucratividade, b[i].Lucratividade, "LUCRATIVIDADE");
            ExpectSameSum(a[i].Faturado, b[i].Faturado, "FATURADO");
        }
        begin = end;
    }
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

    void CompareForms(const std::string& path) {
        TIBDatabase database;
        database.DatabaseName = path;
        database.Params.Add("user_name=SYSDBA");
        database.Open();
        for (bool last90Days : {true, false}) {
            SCOPED_TRACE(last90Days ? "90 days" : "all time");
            const TResult original = RunForm(database, StockQuerySQL(), last90Days);
            const TResult grouped = RunForm(database, GroupedStockQuerySQL(), last90Days);
            ASSERT_FALSE(original.Rows.empty());
            ExpectSameResult(original, grouped);
            Results.push_back(original);
        }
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

TEST_F(StockQueryForms, SameResultOnGeneratedSampleDatabases) {
    for (std::uint64_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        TSampleOptions options;
        options.Products = 700;
        options.Lines = 12000;
        options.Seed = seed;
        options.File = Folder->File("sample-" + std::to_string(seed) + ".fdb");
        CreateSampleDatabase(options);
        CompareForms(options.File);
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
    // The rows the server gives back: the direct path's own.
    WriteRegistry("", nullptr);
    std::string packet;
    {
        TStockSession direct;
        direct.Figures().FixedToday = Today;
        direct.Connect(path, "SYSDBA", "");
        ASSERT_TRUE(direct.Calculate());
        EXPECT_EQ(direct.Query.SQL().Text(), GroupedStockQuerySQL());
        packet = WriteXmlPacket(direct.Query.Data());
    }

    testsupport::THttpTestServer server;
    server.Answer("/ikrvwebserver.dll/login", "true");
    server.Answer("/ikrvwebserver.dll/sql", testsupport::MakeAnswer(200, packet, "text/xml"));
    struct TCase {
        const char* Value; // "ConsultaOriginal", or none
        const std::string& Sent;
    };
    const TCase cases[] = {
        {nullptr, GroupedStockQuerySQL()},
        {"0", GroupedStockQuerySQL()},
        {"1", StockQuerySQL()},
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
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u); // the login, then the query
        // The text with the 90-day values written in, as the exchange writes them.
        const std::string expected = SubstituteParams(c.Sent, session.Query.Params());
        ASSERT_NE(expected.find("'01/01/2026'"), std::string::npos) << expected;
        EXPECT_EQ(requests[1].Body,
                  THTTPClient::EncodeFormFields(
                      {{"z", "false"}, {"db", "KRV"}, {"u", "SYSDBA"}, {"p", "senha"}, {"q", expected}}, true));
    }
}

} // namespace
} // namespace kalvo
