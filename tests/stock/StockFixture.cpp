/*
 * Builds throw-away Firebird databases for the stock tests and puts the application object in a
 * known state around a test. Small helpers turn sample facts into INSERT statements, which run
 * after the table definitions. A shared database is built on the first request for its path and
 * reused by later tests of the process, so its rows must stay as they are. The fixture saves the
 * application's settings, replaces them before the test body runs and puts them back afterwards;
 * databases are to be requested after SetUp, which makes the Firebird lock call first.
 */
#include "tests/stock/StockFixture.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/EmbeddedDatabase.h"
#include "tests/support/FirebirdEnv.h"
#include "tests/support/TempDir.h"

namespace kalvo::stocktest {

namespace {

// A local static, so the folder appears on first use and outlives single tests; the shared
// database files in it need that.
testsupport::TTempDir& Folder() {
    static testsupport::TTempDir folder("kalvo-stock");
    return folder;
}

const std::vector<std::string>& Tables() {
    static const std::vector<std::string> tables = {
        "CREATE TABLE PRODUTOS (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(30), TIPO VARCHAR(30), "
        "FABRICANTE VARCHAR(30), COR VARCHAR(3), PRECO_FABRICA DOUBLE PRECISION, ESTOQUE_ATUAL INTEGER)",
        "CREATE TABLE PEDIDOS_MESTRE (PEDIDO INTEGER NOT NULL PRIMARY KEY, DATA TIMESTAMP)",
        "CREATE TABLE PEDIDOS_PRODUTOS (CODIGO INTEGER, COD_PEDIDO INTEGER, VALOR_UNITARIO DOUBLE PRECISION, "
        "QUANTIDADE INTEGER, CUSTO DOUBLE PRECISION)",
    };
    return tables;
}

// The values carry no column list, so their order must follow the columns of PRODUTOS. The price
// is text that goes into the SQL as written: "1.5" stays 1.5.
std::string Product(int code, const std::string& name, const std::string& maker, const char* price, int stock) {
    return "INSERT INTO PRODUTOS VALUES (" + std::to_string(code) + ", '" + name + "', 'Tipo " + std::to_string(code) +
           "', '" + maker + "', 'AZL', " + price + ", " + std::to_string(stock) + ")";
}

// One line's quantity must fit the INTEGER column: 2000000000 does, while the sum of two such
// lines does not.
std::string Line(int code, int order, const char* unit, long long quantity, const char* cost) {
    return "INSERT INTO PEDIDOS_PRODUTOS VALUES (" + std::to_string(code) + ", " + std::to_string(order) + ", " + unit +
           ", " + std::to_string(quantity) + ", " + cost + ")";
}

} // namespace

// Counting back from 1 April: 31 days of March, 28 of February and 31 of January make 90.
TDateTime SampleToday() { return EncodeDate(2025, 4, 1); }

std::string TempPath(const std::string& name) { return Folder().File(name); }

void CreateStockDatabase(const std::string& path, const std::vector<std::string>& statements) {
    std::vector<std::string> all = Tables();
    all.insert(all.end(), statements.begin(), statements.end());
    testsupport::CreateDatabaseWith(path, all);
}

// Codes 12 (no order line) and 50000 (outside the bands) are in the database but not here, so a
// test comparing whole sets also proves they stay out. Code 10 has no stock and 16 a negative one,
// hence no all-time entry.
const std::vector<TSampleRow>& SampleRows() {
    static const std::vector<TSampleRow> rows = {
        {29999, true, true}, {30000, true, true}, {39999, true, true}, {40000, true, true},
        {49999, true, true}, {-5, true, true},    {10, true, false},   {11, false, true},
        {13, false, true},   {14, true, true},    {15, true, true},    {16, true, false},
    };
    return rows;
}

const std::string& SampleDatabase() {
    static const std::string path = [] {
        const std::string file = TempPath("sample.fdb");
        CreateStockDatabase(
            file,
            {
                // Orders: on the 90-day start day at midnight, the day before it, long ago, recently.
                "INSERT INTO PEDIDOS_MESTRE VALUES (1, '2025-01-01 00:00:00')",
                "INSERT INTO PEDIDOS_MESTRE VALUES (2, '2024-12-31 23:59:59')",
                "INSERT INTO PEDIDOS_MESTRE VALUES (3, '1900-01-01 00:00:00')",
                "INSERT INTO PEDIDOS_MESTRE VALUES (4, '2025-03-15 10:30:00')",
                Product(29999, "Borda Normal", "Fabrica A", "10", 2),
                Product(30000, "Borda 30 baixa", "Fabrica B", "1.5", 4),
                Product(39999, "Borda 30 alta", "Fabrica B", "2", 1),
                Product(40000, "Borda 40 baixa", "Fabrica C", "3", 1),
                Product(49999, "Borda 40 alta", "Fabrica C", "4", 2),
                Product(50000, "Fora das faixas", "Fabrica D", "1", 1),
                Product(-5, "Codigo negativo", "Fabrica A", "100", 1),
                Product(10, "Sem estoque", "Fabrica A", "7", 0),
                Product(11, "Venda antiga", "Fabrica A", "1", 5),
                Product(12, "Nunca vendido", "Fabrica A", "1", 9),
                Product(13, "Vendido ontem do inicio", "Fabrica A", "1", 3),
                "INSERT INTO PRODUTOS VALUES (14, 'Sem preco', 'Tipo 14', 'Fabricante Muito Comprido', 'VRD', NULL, 7)",
                Product(15, "Muito vendido", "Fabrica E", "1", 1),
                Product(16, "Estoque negativo", "Fabrica E", "2", -3),
                Line(29999, 4, "12", 1, "8"),
                Line(30000, 4, "2", 3, "1"),
                Line(39999, 4, "3", 1, "1"),
                Line(40000, 4, "4", 1, "2"),
                Line(49999, 4, "5", 1, "2"),
                Line(50000, 4, "5", 1, "2"),
                Line(-5, 4, "150", 1, "90"),
                Line(10, 1, "9", 2, "5"),
                Line(11, 3, "2", 1, "1"),
                Line(13, 2, "2", 1, "1"),
                Line(14, 4, "20", 1, "10"),
                Line(15, 4, "1", 2000000000, "0.5"),
                Line(15, 1, "1", 2000000000, "0.5"),
                Line(16, 4, "3", 1, "2"),
            });
        return file;
    }();
    return path;
}

const std::string& EmptyDatabase() {
    static const std::string path = [] {
        const std::string file = TempPath("empty.fdb");
        CreateStockDatabase(file, {});
        return file;
    }();
    return path;
}

// The old settings are read before they are overwritten; the other way round TearDown would
// restore the test's own values.
void TStockFixture::SetUp() {
    testsupport::UsePrivateFirebirdLock();
    // A registry of our own: the database reads its multi-tier settings at every connect.
    setenv("KRV_HKCU_FILE", TempPath("HKCU.reg").c_str(), 1);
    FSavedSettings = Application().FormatSettings;
    FSavedExeName = Application().ExeName();
    Application().SetExeName(TempPath("krv-host"));
    Application().FormatSettings = TFormatSettings::PtBR();
    RecordDialogs();
}

// The handler is cleared, not restored, so none set by a test is called after that test's objects
// are gone. The recording dialogs stay installed until the next SetUp replaces them.
void TStockFixture::TearDown() {
    Application().FormatSettings = FSavedSettings;
    Application().SetExeName(FSavedExeName);
    Application().OnException = nullptr;
}

// The raw pointer is taken before the move, which leaves the unique_ptr null. The application owns
// the object; Dialogs merely points to the one installed last.
TRecordingDialogs& TStockFixture::RecordDialogs() {
    auto dialogs = std::make_unique<TRecordingDialogs>();
    Dialogs = dialogs.get();
    Application().SetDialogs(std::move(dialogs));
    return *Dialogs;
}

} // namespace kalvo::stocktest
