// The sample database tool: arguments, product codes, and a small database on which the stock
// query runs as the screen runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "data/OvexIBDatabase.h"
#include "platform/app/DateTime.h"
#include "platform/ib/IBClientDataSet.h"
#include "platform/ib/IBDatabase.h"
#include "platform/ib/IBTransaction.h"
#include "stock/StockQuery.h"
#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TempDir.h"
#include "tools/krv-sampledb/SampleDatabase.h"

namespace kalvo {
namespace {

// Checks the sample database tool from the outside in: its argument parser, its product code
// generator, then the databases it writes. One fixture builds a single database for the whole
// suite, and each of its tests opens a connection of its own to that file, so tests must leave the
// data as they find it. RunStockQuery supplies the parameters xDATA and ESTOQUE for the two views
// the tests compare. The last test builds a second database and reads it through a Firebird
// server, where one is installed.
TEST(SampleDbArgs, OptionsAndTheirErrors) {
    const TSampleOptions defaults = ParseSampleArgs({"a.fdb"});
    EXPECT_EQ(defaults.Products, 20000);
    EXPECT_EQ(defaults.Lines, 1000000);
    EXPECT_EQ(defaults.File, "a.fdb");
    const TSampleOptions set = ParseSampleArgs({"--products", "5", "--lines", "0", "--seed", "42", "b.fdb"});
    EXPECT_EQ(set.Products, 5);
    EXPECT_EQ(set.Lines, 0);
    EXPECT_EQ(set.Seed, 42u);
    // "--" ends the options, which is the way to name a file that starts with a dash.
    EXPECT_EQ(ParseSampleArgs({"--", "-estranho.fdb"}).File, "-estranho.fdb");
    EXPECT_EQ(defaults.Money, TMoneyType::Double);
    EXPECT_EQ(defaults.Quantity, TQuantityType::Integer);
    EXPECT_EQ(defaults.Stock, TStockType::Integer);
    // -1 stands for "no share asked for". It cannot be passed on the command line, where the
    // accepted range ends at 0 and 100 and both -1 and 101 are refused.
    EXPECT_EQ(defaults.HighCodesPercent, -1);
    EXPECT_TRUE(defaults.DateIndex);
    const TSampleOptions shape = ParseSampleArgs({"--money", "numeric", "--quantity", "bigint", "--stock", "smallint",
                                                  "--high-codes", "75", "--no-date-index", "c.fdb"});
    EXPECT_EQ(shape.Money, TMoneyType::Numeric15_2);
    EXPECT_EQ(shape.Quantity, TQuantityType::BigInt);
    EXPECT_EQ(shape.Stock, TStockType::SmallInt);
    EXPECT_EQ(shape.HighCodesPercent, 75);
    EXPECT_FALSE(shape.DateIndex);
    EXPECT_EQ(ParseSampleArgs({"--quantity", "numeric", "d.fdb"}).Quantity, TQuantityType::Numeric15_3);
    // Type names are matched exactly and per option: "INTEGER" fails on its case, and "bigint"
    // suits --quantity but not --stock. Other rows cover a missing file name, a missing value, a
    // second file name and a number with trailing text.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--products", "10"},
        {"--products", "0", "f"},
        {"--products", "1x", "f"},
        {"--lines", "-1", "f"},
        {"--seed", "-3", "f"},
        {"--lines"},
        {"--colour", "red", "f"},
        {"--money", "float", "f"},
        {"--quantity", "INTEGER", "f"},
        {"--stock", "bigint", "f"},
        {"--high-codes", "101", "f"},
        {"--high-codes", "-1", "f"},
        {"f", "g"},
        // An option is never taken for the file's name.
        {"-h"},
        {"-x", "f"},
        {"--products", "5", "-v"},
    };
    for (const auto& args : bad) EXPECT_THROW(ParseSampleArgs(args), std::invalid_argument) << args.size();
}

TEST(SampleDbCodes, CoverEveryBandAndTheEdgesWithoutRepeats) {
    const std::vector<int> codes = SampleProductCodes(500, 7);
    ASSERT_EQ(codes.size(), 500u);
    const std::set<int> unique(codes.begin(), codes.end());
    EXPECT_EQ(unique.size(), codes.size());
    for (int edge : {-1, 0, 29999, 30000, 39999, 40000, 49999, 50000}) EXPECT_TRUE(unique.count(edge)) << edge;
    // Both bounds are inclusive. The ranges below leave out the edge codes, so they count just the
    // codes spread inside each band.
    auto inBand = [&](int low, int high) {
        return std::count_if(codes.begin(), codes.end(), [&](int c) { return c >= low && c <= high; });
    };
    EXPECT_GT(inBand(1, 29998), 100);
    EXPECT_GT(inBand(30001, 39998), 20);
    EXPECT_GT(inBand(40001, 49998), 20);
    EXPECT_GT(inBand(50001, 99999), 10);
    // Fewer products than the eight edges: the count asked for wins, so not every edge can be
    // present.
    EXPECT_EQ(SampleProductCodes(3, 7).size(), 3u);
    EXPECT_EQ(SampleProductCodes(500, 7), codes); // the seed makes it reproducible

    // A share of codes from 50000 up, set: the edges stay, the rest follow the share.
    for (int percent : {0, 75, 100}) {
        const std::vector<int> shared = SampleProductCodes(2000, 7, percent);
        const double high =
            static_cast<double>(std::count_if(shared.begin(), shared.end(), [](int c) { return c >= 50000; })) /
            static_cast<double>(shared.size());
        // The edges shift the share slightly. At 0 percent the edge 50000 is still there, 1 of
        // 2000 or 0.0005; at 100 percent the seven edges below it leave 1993 of 2000, or 0.9965.
        // Both lie well within 0.05.
        EXPECT_NEAR(high, percent / 100.0, 0.05) << percent;
        EXPECT_TRUE(std::find(shared.begin(), shared.end(), 29999) != shared.end()) << percent;
    }

    // More products than the codes below 100000: every one made, none repeated.
    for (int count : {89001, 100000, 150000}) {
        // From -1 to 99999 there are 100001 codes, so 150000 products without a repeat need codes
        // outside that range.
        const std::vector<int> many = SampleProductCodes(count, 7);
        EXPECT_EQ(many.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(std::set<int>(many.begin(), many.end()).size(), many.size()) << count;
    }
}

// Building the database is the costly part, so it happens once per suite, while the connection,
// transaction and dataset are new for each test.
class SampleDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::UseSuperClassicFirebird();
        Folder = new testsupport::TTempDir("kalvo-sample");
        TSampleOptions options;
        // 6000 lines over 400 products is 15 a product on average. The fixed seed keeps the
        // generated data repeatable, which the checks on edges and on stock signs rely on.
        options.Products = 400;
        options.Lines = 6000;
        options.Seed = 3;
        options.File = Folder->File("sample.fdb");
        Stats = CreateSampleDatabase(options);
    }
    static void TearDownTestSuite() {
        // Runs after the last test's fixture is gone, so no connection from this suite still has
        // the file open.
        delete Folder;
        Folder = nullptr;
    }

    void SetUp() override {
        FDb.DatabaseName = Folder->File("sample.fdb");
        FDb.Params.Add("user_name=SYSDBA");
        FDb.Open();
        FTransaction.SetDefaultDatabase(&FDb);
        FDs.DBConnection = &FDb;
        FDs.DBTransaction = &FTransaction;
    }

    // Returns the shared FDs, not a new dataset. The next Run or RunStockQuery replaces its rows,
    // so a caller must finish reading one result before asking for another.
    TIBClientDataSet& Run(const std::string& sql) {
        FDs.CommandText = sql;
        FDs.Params().Clear();
        FDs.Open();
        return FDs;
    }
    // Binds the two views: the last 90 days with a stock bound of -99999999, low enough to let
    // zero and negative stock through, or everything since 1900-01-01 with a bound of 0, which
    // leaves stock above zero. Both bindings are by name, and the result again lives in the shared
    // FDs.
    TIBClientDataSet& RunStockQuery(bool last90Days) {
        FDs.CommandText = StockQuerySQL();
        FDs.Params().Clear();
        TParam& start = FDs.Params().CreateParam(TFieldType::ftUnknown, "xDATA", TParamType::ptUnknown);
        // A TDateTime counts in days, so subtracting 90 from today's date gives the day 90 days
        // back.
        start.SetAsDateTime(last90Days ? TDateTime{DateOf(Date()).Value - 90} : EncodeDate(1900, 1, 1));
        FDs.Params()
            .CreateParam(TFieldType::ftUnknown, "ESTOQUE", TParamType::ptUnknown)
            .SetAsInteger(last90Days ? -99999999 : 0);
        FDs.Open();
        return FDs;
    }

    static testsupport::TTempDir* Folder;
    static TSampleStats Stats;
    // Declared in order of dependence: the dataset is destroyed first, then the transaction, then
    // the database that both refer to.
    TIBDatabase FDb;
    TIBTransaction FTransaction;
    TIBClientDataSet FDs;
};

testsupport::TTempDir* SampleDb::Folder = nullptr;
TSampleStats SampleDb::Stats;

TEST_F(SampleDb, TheStockQueryRunsAndGivesTheTypesTheScreenExpects) {
    EXPECT_EQ(Stats.Products, 400);
    EXPECT_EQ(Stats.Lines, 6000);
    auto& ds = RunStockQuery(true);
    ASSERT_GT(ds.RecordCount(), 50);
    EXPECT_EQ(ds.FieldByName("CODIGO").DataType(), TFieldType::ftInteger);
    EXPECT_EQ(ds.FieldByName("NOME").DataType(), TFieldType::ftString);
    EXPECT_EQ(ds.FieldByName("NOME").Size(), 30);
    EXPECT_EQ(ds.FieldByName("COR").Size(), 3);
    EXPECT_EQ(ds.FieldByName("PRECO_FABRICA").DataType(), TFieldType::ftFloat);
    EXPECT_EQ(ds.FieldByName("ESTOQUE_ATUAL").DataType(), TFieldType::ftInteger);
    EXPECT_EQ(ds.FieldByName("TOTAL").DataType(), TFieldType::ftFloat);
    // A 64-bit field, although the tool's default column type for quantities is Integer;
    // ESTOQUE_ATUAL stays a 32-bit one.
    EXPECT_EQ(ds.FieldByName("QUANTIDADE").DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(ds.FieldByName("LUCRATIVIDADE").DataType(), TFieldType::ftFloat);
    EXPECT_EQ(ds.FieldByName("FATURADO").DataType(), TFieldType::ftFloat);
}

TEST_F(SampleDb, TheNinetyDayViewHoldsEdgesAndStockOfEverySign) {
    auto& ds = RunStockQuery(true);
    std::set<int> codes;
    int zero = 0, negative = 0;
    // Starts above any total in the data, so the first row passes the check for descending order.
    // Equal totals in neighbouring rows are allowed.
    double lastTotal = 1e300;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        codes.insert(ds.FieldByName("CODIGO").AsInteger());
        const int stock = ds.FieldByName("ESTOQUE_ATUAL").AsInteger();
        zero += stock == 0;
        negative += stock < 0;
        const double total = ds.FieldByName("TOTAL").AsFloat();
        EXPECT_LE(total, lastTotal);
        lastTotal = total;
    }
    for (int edge : {-1, 0, 29999, 30000, 39999, 40000, 49999}) EXPECT_TRUE(codes.count(edge)) << edge;
    // 50000 is one of the edge codes the generator puts into the data, so its absence here shows
    // the query filtering it out.
    EXPECT_FALSE(codes.count(50000));
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](int c) { return c < 50000; }));
    EXPECT_GT(zero, 0);
    EXPECT_GT(negative, 0);

    // This is the same dataset as ds under another name; the earlier rows are gone, which is why
    // the codes were copied into a set.
    auto& all = RunStockQuery(false);
    EXPECT_GT(all.RecordCount(), 50);
    for (all.First(); !all.Eof(); all.Next()) EXPECT_GT(all.FieldByName("ESTOQUE_ATUAL").AsInteger(), 0);
}

TEST_F(SampleDb, DataLooksLikeAHostDatabase) {
    auto& makers = Run("SELECT MAX(CHAR_LENGTH(FABRICANTE)) AS L, MIN(CHAR_LENGTH(COR)) AS C3,"
                       " MAX(CHAR_LENGTH(COR)) AS C3MAX FROM PRODUTOS");
    EXPECT_GT(makers.FieldByName("L").AsInteger(), 20);
    // Minimum and maximum are both 3, so each colour code has exactly three characters.
    EXPECT_EQ(makers.FieldByName("C3").AsInteger(), 3);
    EXPECT_EQ(makers.FieldByName("C3MAX").AsInteger(), 3);
    auto& dates = Run("SELECT MIN(DATA) AS FIRST_DAY, MAX(DATA) AS LAST_DAY FROM PEDIDOS_MESTRE");
    const double today = DateOf(Date()).Value;
    // The oldest order must lie between 730 and 601 days back. That leaves plenty of history
    // outside the 90-day view, so the two views have different periods to cover.
    EXPECT_GE(dates.FieldByName("FIRST_DAY").AsDateTime().Value, today - 730);
    EXPECT_LT(dates.FieldByName("FIRST_DAY").AsDateTime().Value, today - 600);
    EXPECT_LE(dates.FieldByName("LAST_DAY").AsDateTime().Value, today);
    // The query names QUANTIDADE unqualified: only one of the three tables may have it.
    auto& columns = Run("SELECT TRIM(RDB$RELATION_NAME) AS T FROM RDB$RELATION_FIELDS"
                        " WHERE RDB$FIELD_NAME = 'QUANTIDADE'");
    ASSERT_EQ(columns.RecordCount(), 1);
    // Firebird pads the names in its system tables with blanks, hence the TRIM in the query above.
    EXPECT_EQ(columns.FieldByName("T").AsString(), "PEDIDOS_PRODUTOS");
}

TEST_F(SampleDb, TheFileCarriesAPageCacheForTheStockQuery) {
    auto& header = Run("SELECT MON$PAGE_BUFFERS AS B FROM MON$DATABASE");
    // The figure is in pages, not bytes. SetUp asks for no cache size of its own, so the value
    // comes from the database file.
    EXPECT_EQ(header.FieldByName("B").AsInteger(), 8192);
}

TEST_F(SampleDb, AnExistingFileIsNeitherOverwrittenNorTouched) {
    const std::string path = Folder->File("sample.fdb");
    const auto size = std::filesystem::file_size(path);
    // Apart from the path these options are valid, so the existing file is the one reason left to
    // refuse.
    TSampleOptions options;
    options.Products = 1;
    options.Lines = 1;
    options.File = path;
    EXPECT_THROW(CreateSampleDatabase(options), std::runtime_error);
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST(SampleDbServer, TheMultiTierDatabaseInDirectModeRunsTheStockQueryThroughAServer) {
    if (!testsupport::TFirebirdServer::Available()) GTEST_SKIP() << "no Firebird server installed";
    testsupport::UseSuperClassicFirebird();
    // Declared before the database object, so the connection is closed before the server object is
    // destroyed.
    testsupport::TFirebirdServer server("amostra-42");
    TSampleOptions options;
    options.Products = 200;
    options.Lines = 2000;
    options.File = server.Folder().File("served.fdb");
    CreateSampleDatabase(options); // closed again before the server opens it

    // Registry in direct mode: the connect goes to the server named in DatabaseName.
    const std::string registry = server.Folder().File("HKCU.reg");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // connect reads it.
    std::ofstream(registry, std::ios::binary) << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\KRV\\Config\\General]\r\n"
                                              << "\"WebServerActive\"=\"0\"\r\n\r\n";
    setenv("KRV_HKCU_FILE", registry.c_str(), 1);
    TOvexIBDatabase db;
    db.DatabaseName = server.RemoteName(options.File);
    db.Params.Add("user_name=SYSDBA");
    db.Params.Add("password=" + server.Password());
    db.SetConnected(true);
    // The registry is read during the connect, so the variable is no longer needed. Clearing it
    // ahead of the ASSERT keeps a failed connect from leaving it set for later tests, since ASSERT
    // returns at once.
    unsetenv("KRV_HKCU_FILE");
    ASSERT_TRUE(db.Connected());
    TOvexIBTransaction transaction;
    transaction.SetDefaultDatabase(&db);
    // Deactivating first is harmless on a transaction that has not started, and the pair together
    // gives a fresh one whatever the state before.
    transaction.SetActive(false);
    transaction.SetActive(true);
    TIBClientDataSet ds;
    ds.DBConnection = &db;
    ds.DBTransaction = &transaction;
    ds.CommandText = StockQuerySQL();
    ds.Params()
        .CreateParam(TFieldType::ftUnknown, "xDATA", TParamType::ptUnknown)
        .SetAsDateTime(EncodeDate(1900, 1, 1));
    ds.Params().CreateParam(TFieldType::ftUnknown, "ESTOQUE", TParamType::ptUnknown).SetAsInteger(0);
    ds.Open();
    EXPECT_GT(ds.RecordCount(), 10);
    EXPECT_EQ(ds.FieldByName("QUANTIDADE").DataType(), TFieldType::ftLargeint);
    // Disconnects with the dataset still open and the transaction running; the database has to end
    // the transaction itself.
    db.SetConnected(false);
    EXPECT_FALSE(transaction.InTransaction());
}

} // namespace
} // namespace kalvo
